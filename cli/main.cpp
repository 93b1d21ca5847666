/*
 * Runs the command line on the process's arguments, standard streams and this executable's config
 * folders.
 */
#include <iostream>

#include "cli/cli_app.h"
#include "common/config_locations.h"

int main(int argc, char** argv) {
  return velmora::cli::RunCli(argc, argv, std::cout, std::cerr,
                              velmora::ConfigLocations::ForRunningProgram());
}
