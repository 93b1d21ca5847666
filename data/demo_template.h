/*
 * Velmora demo receiver: node layouts of the channel database.
 *
 * The editor reads the record layouts from this header. Each node structure is
 * introduced by its marker comment; the comments that open with a hash sign and
 * close with an at sign carry the editor's attributes:
 *   name    the field's display name (else the C identifier)
 *   pos     the 1-based column of the field in the editor's tables
 *   masked  1 hides the column from the service list
 *   type    "string" for UTF-16 (big-endian) text
 * Bit fields are packed from bit 0 of each little-endian 32-bit word, in
 * declaration order, without padding.
 */
#ifndef VELMORA_DEMO_TEMPLATE_H
#define VELMORA_DEMO_TEMPLATE_H

typedef unsigned int UINT32;
typedef unsigned short UINT16;
typedef unsigned char UINT8;

/* Transponder: 12 bytes. */
typedef struct _TP_NODE /*#tp_node@*/ {
    UINT32 frq : 16         /*#pos:1@*/;     // MHz
    UINT32 sym : 16         /*#pos:2@*/;     // kS/s
    UINT32 tp_id : 16       /*#pos:4@*/;
    UINT32 sat_id : 16      /*#pos:5@*/;
    UINT32 pol : 1          /*#pos:3|type:bool@*/;  // 1 vertical, 0 horizontal
    UINT32 fec : 3;
    UINT32 reserved : 28;
} TP_NODE;

/* Satellite: 48 bytes. */
typedef struct _SAT_NODE /*#sat_node@*/ {
    UINT16 satname[17]      /*#type:string|pos:1@*/;
    UINT16 sat_id           /*#pos:2@*/;
    UINT32 sat_orbit : 12   /*#pos:7@*/;     // tenths of a degree, East 0..1800, West 1801..3600
    UINT32 lnb_type : 6     /*#pos:3@*/;     // 0 standard, 16 user, 32 universal
    UINT32 position : 6     /*#pos:6@*/;     // motor position 0..59
    UINT32 DiSEqC_type : 3  /*#pos:8@*/;
    UINT32 DiSEqC_port : 4  /*#pos:9@*/;
    UINT32 k22 : 1          /*#pos:10@*/;
    UINT32 v12 : 1          /*#pos:11@*/;
    UINT32 toneburst : 2    /*#pos:12@*/;
    UINT32 reserved1 : 13;
    UINT32 lnb_low : 16     /*#pos:4@*/;     // MHz
    UINT32 lnb_high : 16    /*#pos:5@*/;     // MHz
    UINT32 reserved2 : 16;
} SAT_NODE;

/* Service: 164 bytes; the default database keeps only the audio entries in use. */
typedef struct _PROG_NODE /*#prog_node@*/ {
    UINT32 sat_id : 16      /*#pos:12|masked:1@*/;
    UINT32 tp_id : 16       /*#pos:13|masked:1@*/;
    UINT32 type : 1         /*#name:Service Type|pos:2@*/;    // 1 TV, 0 radio
    UINT32 scramble : 1     /*#name:Scramble|pos:10|type:bool@*/;
    UINT32 factory : 1      /*#name:Factory|pos:11|type:bool@*/;
    UINT32 audio_count : 5  /*#pos:14|masked:1@*/;
    UINT32 fav : 8          /*#name:Favorite Group|pos:9@*/;  // bit mask of groups 1..8
    UINT32 service_id : 16  /*#name:Service ID|pos:8@*/;
    UINT32 video_pid : 13   /*#name:Video Pid|pos:3@*/;
    UINT32 pcr_pid : 13     /*#name:PCR Pid|pos:7@*/;
    UINT32 reserved1 : 6;
    UINT16 name[17]         /*#name:Service Name|type:string|pos:1@*/;
    UINT16 pmt_pid          /*#name:PMT Pid|pos:15@*/;
    UINT16 audio_pid1       /*#name:Audio Pid1|pos:4@*/;
    UINT16 audio_pid2       /*#name:Audio Pid2|pos:5@*/;
    UINT16 audio_pid3       /*#name:Audio Pid3|pos:6@*/;
    UINT16 audio_pid_more[17];
    UINT16 audio_lang[20];
    UINT16 teletext_pid;
    UINT16 reserved2;
    UINT32 reserved3[8];
} PROG_NODE;

/* Service as the factory list of older firmware describes it: 64 bytes. */
typedef struct _DEF_PROG_NODE /*#def_prog_node@*/ {
    UINT32 sat_id : 16;
    UINT32 tp_id : 16;
    UINT32 type : 1         /*#name:Service Type@*/;
    UINT32 scramble : 1     /*#name:Scramble@*/;
    UINT32 audio_count : 5;
    UINT32 reserved1 : 9;
    UINT32 service_id : 16  /*#name:Service ID@*/;
    UINT32 video_pid : 13   /*#name:Video Pid@*/;
    UINT32 pcr_pid : 13     /*#name:PCR Pid@*/;
    UINT32 reserved2 : 6;
    UINT16 name[17]         /*#name:Service Name|type:string@*/;
    UINT16 audio_pid[3];
    UINT32 reserved3[3];
} DEF_PROG_NODE;

#endif
