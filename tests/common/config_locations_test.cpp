/*
 * Tests how ConfigLocations picks where settings are read and written, from the program folder,
 * XDG_CONFIG_HOME, the home folder and whether the program folder is writable. Resolve yields an
 * ordered list of read folders and one write folder. ReadPath returns the file in the first read
 * folder that holds it, or else the path a write would make. PrepareWriteDir creates the write
 * folder on demand. Every test builds a fake prefix inside a temporary folder, so no real
 * configuration is touched.
 */
#include "common/config_locations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Creates the parent folders first, so a file can be placed at any depth.
void Touch(const std::string& path, const std::string& text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A prefix with bin/ and, when `installed`, share/velmora/ beside it.
struct Prefix {
  TempDir root;
  std::string bin;
  std::string shared;
  std::string home;
  std::string xdg;

  // bin and shared end in a slash, like the folders ConfigLocations reports; home and xdg do not.
  explicit Prefix(bool installed) {
    bin = root.File("usr/bin") + "/";
    shared = root.File("usr/share/velmora") + "/";
    home = root.File("home/ann");
    xdg = root.File("xdg");
    fs::create_directories(bin);
    // Only an installed prefix gets share/velmora, the folder the cases treat as the mark of an
    // installed program.
    if (installed) fs::create_directories(shared);
  }
};

TEST(ConfigLocationsTest, ReadAndWriteFoldersByHowTheProgramIsLaidOut) {
  struct Case {
    const char* name;
    bool installed;
    bool writable;
    bool xdg_set;
    bool xdg_relative;
    bool per_user;
    const char* write;  // "bin", "xdg" or "home"
  };
  // For example, an installed prefix with an absolute XDG_CONFIG_HOME writes to xdg/Velmora/ and
  // reads from that folder, then from bin/, then from share/velmora/.
  const Case cases[] = {
      {"build folder: everything beside the program", false, true, true, false, false, "bin"},
      {"installed: per-user folder even when root may write bin/", true, true, true, false, true,
       "xdg"},
      {"installed without XDG_CONFIG_HOME", true, false, false, false, true, "home"},
      {"read-only folder, not installed", false, false, true, false, true, "xdg"},
      {"a relative XDG_CONFIG_HOME is ignored", true, true, true, true, true, "home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prefix p(c.installed);
    // An unset variable is passed as an empty string.
    const std::string xdg = !c.xdg_set ? "" : c.xdg_relative ? "relative/config" : p.xdg;
    const auto l = ConfigLocations::Resolve(p.bin, xdg, p.home, c.writable);
    const std::string user =
        std::string(c.write) == "xdg" ? p.xdg + "/Velmora/" : p.home + "/.config/Velmora/";
    const std::string write = std::string(c.write) == "bin" ? p.bin : user;
    EXPECT_EQ(l.per_user(), c.per_user);
    EXPECT_EQ(l.write_dir(), write);
    EXPECT_EQ(l.program_dir(), p.bin);
    std::vector<std::string> reads;
    // Read order: the per-user folder first, then the program folder, then the shipped share
    // folder.
    if (c.per_user) reads.push_back(user);
    reads.push_back(p.bin);
    if (c.installed) reads.push_back(p.shared);
    EXPECT_EQ(l.read_dirs(), reads);
    EXPECT_EQ(l.WritePath("config.ini"), write + "config.ini");
  }
}

TEST(ConfigLocationsTest, InstalledProgramReadsTheShippedScriptUntilTheUserSavesOne) {
  Prefix p(true);
  Touch(p.shared + "script.ini", "shipped");
  const auto l = ConfigLocations::Resolve(p.bin, p.xdg, p.home, true);
  EXPECT_EQ(l.ReadPath("script.ini"), p.shared + "script.ini");
  // Nothing anywhere: the path a write would make.
  EXPECT_EQ(l.ReadPath("config.ini"), p.xdg + "/Velmora/config.ini");

  ASSERT_TRUE(l.PrepareWriteDir());
  Touch(l.WritePath("script.ini"), "saved");
  // Once the user saves a script, the per-user copy shadows the shipped one.
  EXPECT_EQ(l.ReadPath("script.ini"), p.xdg + "/Velmora/script.ini");
  // Nothing was made beside the program.
  EXPECT_TRUE(fs::is_empty(p.bin));
}

TEST(ConfigLocationsTest, BuildFolderReadsOnlyBesideTheProgram) {
  Prefix p(false);
  Touch(p.xdg + "/Velmora/script.ini");
  const auto l = ConfigLocations::Resolve(p.bin, p.xdg, p.home, true);
  // A per-user script exists, yet a build folder reads only beside the program, so the path is
  // bin/script.ini even before that file exists.
  EXPECT_EQ(l.ReadPath("script.ini"), p.bin + "script.ini");
  Touch(p.bin + "script.ini");
  EXPECT_EQ(l.ReadPath("script.ini"), p.bin + "script.ini");
}

TEST(ConfigLocationsTest, BesideKeepsOneFolderAndAddsTheSlash) {
  TempDir dir;
  const auto l = ConfigLocations::Beside(dir.path().string());
  // Dir() is the folder with a trailing slash, which Beside adds.
  EXPECT_EQ(l.write_dir(), dir.Dir());
  EXPECT_EQ(l.read_dirs(), std::vector<std::string>{dir.Dir()});
  EXPECT_FALSE(l.per_user());
  // An unknown program folder is not the current directory.
  EXPECT_TRUE(ConfigLocations::Beside("").read_dirs().empty());
}

TEST(ConfigLocationsTest, PrepareWriteDirMakesTheWholePathOnce) {
  Prefix p(true);
  const auto l = ConfigLocations::Resolve(p.bin, p.root.File("a/b/c"), p.home, true);
  // Resolve creates nothing. The nested a/b/c/Velmora path appears only with PrepareWriteDir, and
  // a second call still succeeds.
  EXPECT_FALSE(fs::exists(l.write_dir()));
  EXPECT_TRUE(l.PrepareWriteDir());
  EXPECT_TRUE(fs::is_directory(l.write_dir()));
  EXPECT_TRUE(l.PrepareWriteDir());
  // A file where the folder should be: the folder cannot be made.
  Touch(p.root.File("blocked"));
  // A file named blocked sits where a folder is needed, so the Velmora folder beneath it cannot be
  // made.
  const auto blocked = ConfigLocations::Resolve(p.bin, p.root.File("blocked"), p.home, true);
  EXPECT_FALSE(blocked.PrepareWriteDir());
}

}  // namespace
}  // namespace velmora
