/* ZVNet: the ZV family's device network library. Plain C interface.
 * Every export catches its own failures: none throws. Details of a failure come
 * from ZVNetGetLastError on the calling thread. Records passed in are copied
 * before the export returns. */
#ifndef ZVNET_H
#define ZVNET_H

#include <stdint.h>

#if defined(ZVNET_BUILDING)
#define ZVNET_API __attribute__((visibility("default")))
#else
#define ZVNET_API
#endif

#ifdef __cplusplus
extern "C" {
/* The do-nothing exports accept and ignore any arguments. */
#define ZVNET_ANY_ARGS ...
#else
#define ZVNET_ANY_ARGS
#endif

/* ---- Error codes of ZVNetGetLastError (customer bit and error severity set) ---- */
#define ZVNET_ERROR_BITS 0xE1010000u
#define ZVNetEDualtalkBusy 0xE1010001u   /* the device answered a talk request with its busy reply */
#define ZVNetERequestRefused 0xE1010051u /* a request on a task's own media link got reply code 51 */
#define ZVNetENoRight 0xE1010052u        /* such a request got reply code 50: the user lacks the right */

/* ---- Callbacks of a connection; each gets the caller's user value last ---- */
/* Login statuses (ZVNetLoginStatus codes). */
typedef void (*ZVNetStatusCallback)(int status, void *user);
/* The same with an info record or text, or null. */
typedef void (*ZVNetStatusCallbackEx)(int status, const void *info, void *user);
/* Device reports by message type, with their payload. */
typedef void (*ZVNetMessageCallback)(unsigned short type, const char *data, int size, void *user);
/* End of a device HTTP-API login (151 HTTP, 152 HTTPS); either text may be null. */
typedef void (*ZVNetHttpLoginCallback)(int status, const char *device_info_json,
                                       const char *channel_info_json, void *user);

/* ---- Connection parameters (texts need stay valid only during the start call) ---- */
typedef struct ZVNetConnectionParam {
    const char *address;             /* 0: IPv4 address, host name, or the device id of a P2P type */
    int32_t port;                    /* 8 */
    const char *user;                /* 16 */
    const char *password;            /* 24 */
    void *hwnd;                      /* 32: receiver of status messages, or null */
    uint32_t msg_id;                 /* 40 */
    void *user_data;                 /* 48 */
    int32_t auto_reconnect;          /* 56: non-zero = on */
    ZVNetMessageCallback message_cb; /* 64 */
    int32_t reserved72;              /* 72, not read */
    ZVNetStatusCallback status_cb;   /* 80 */
} ZVNetConnectionParam;

/* The 88 bytes above, then the P2P fields; always uses the media port. */
typedef struct ZVNetConnectionParamEx {
    ZVNetConnectionParam base;  /* 0 */
    int32_t p2p_type;           /* 88: 0 = plain address */
    const char *id_server_addr; /* 96: for P2P types 1, 10 and 11, or null */
    uint8_t login_flag_byte;    /* 104 */
    uint8_t reserved105;        /* 105, not read */
    uint8_t oem_type;           /* 106 */
} ZVNetConnectionParamEx;

/* 376 bytes, zeroed by the caller. */
typedef struct ZVNetConnectionParamV1 {
    ZVNetConnectionParam base;             /* 0 */
    int32_t p2p_type;                      /* 88 */
    const char *id_server_addr;            /* 96 */
    uint8_t login_flag_byte;               /* 104 */
    uint8_t auto_protocol;                 /* 105: non-zero with protocol 0 means automatic */
    uint8_t oem_type;                      /* 106 */
    uint8_t protocol;                      /* 107: 0 or 1 media port, 2 HTTP, 4 HTTPS, other automatic */
    ZVNetHttpLoginCallback http_login_cb;  /* 112 */
    ZVNetStatusCallbackEx status_ex_cb;    /* 120 */
    const char *remote_terminal_info;      /* 128 */
    uint8_t enable_http_api_version_check; /* 136 */
    uint8_t has_real_protocol;             /* 137: the caller named the protocol itself */
    uint8_t disable_media_in_auto_mode;    /* 138 */
    uint8_t enable_new_cgi_check;          /* 139 */
    uint8_t reserved[236];                 /* 140, zero */
} ZVNetConnectionParamV1;

/* ---- Log settings (argument of ZVNetInitLog); zero it before filling ---- */
typedef struct ZVNetLogConfig {
    char log_path[256];                       /* log file; empty = no log file */
    uint8_t gEnableNetErr;                    /* 256 */
    uint8_t gEnableBroadcastStatus;           /* 257 */
    uint8_t gEnableConnStatus;                /* 258, not read */
    uint8_t gEnableLoginStatus;               /* 259 */
    uint8_t gEnableMsgStatus;                 /* 260, not read */
    uint8_t gEnablePreviewStatus;             /* 261 */
    uint8_t gEnableFrameData;                 /* 262 */
    uint8_t gEnableRecordPlayStatus;          /* 263 */
    uint8_t gEnableDualtalkStatus;            /* 264 */
    uint8_t gEnableDownloadRecordStatus;      /* 265 */
    uint8_t gEnableRemoteUpgradeStatus;       /* 266 */
    uint8_t gEnableRemoteParamImportStatus;   /* 267, not read */
    uint8_t gEnableP2PStatus;                 /* 268 */
    uint8_t gEnableHttpStatus;                /* 269 */
    uint8_t gEnableHttpStreamHeartBeatStatus; /* 270 */
    uint8_t reserved[65];                     /* 271, not read */
    const char *log_folder;                   /* 336: log folder text, or null */
} ZVNetLogConfig;

/* ---- P2P server information (argument of ZVNetInitP2PServerInfo) ---- */
typedef struct ZVNetP2PServerInfo {
    char main_server[128];    /* 0: main P2P server address */
    int32_t main_port;        /* 128 */
    char second_server[128];  /* 132 */
    int32_t second_port;      /* 260 */
    uint8_t oem_kind;         /* 264: 9 = preview waits 30 s for stream data instead of 15 s */
    uint8_t region;           /* 265: non-zero sets the TUTK region option */
    uint8_t disable_tutk_p2p; /* 266: non-zero switches the TUTK P2P mode off */
    uint8_t reserved1[29];    /* 267 */
    const char *iot_router;   /* 296: IoT router text, or null to keep the stored one */
    uint8_t reserved2[224];   /* 304 */
} ZVNetP2PServerInfo;

/* ---- P2P online query (argument of ZVNetCheckP2POnlineStatus) ---- */
typedef struct ZVNetP2POnlineQuery {
    char device_id[64]; /* 0: NUL-terminated (64 bytes at most) */
    int32_t timeout_ms; /* 64 */
    int32_t p2p_type;   /* 68: 2 TUTK, 5 or 7 VV, 24 ZV P2P */
} ZVNetP2POnlineQuery;

/* Answer of ZVNetCheckP2POnlineStatus; only the status is written. */
typedef struct ZVNetP2POnlineResult {
    int32_t status; /* 0: 0 online, -15 offline, -1 unknown, TUTK codes -2 to -14 */
    void *scratch;  /* 8: not used */
} ZVNetP2POnlineResult;

/* ---- Library frame ---- */
/* Starts the library and its two I/O threads; 1 when networking is available, else 0.
 * Call it again only after ZVNetRelease. */
ZVNET_API int ZVNetInit(void);
/* Stops the library and joins its threads; 0 on success, -1 when called before
 * ZVNetInit or twice (then nothing is done). From inside any callback of the library
 * it answers -1 at once and does nothing but write a log line. */
ZVNET_API int ZVNetRelease(void);
/* The calling thread's last ZVNet error code (ZVNetE...), 0 when none. */
ZVNET_API unsigned int ZVNetGetLastError(void);
/* Takes the log settings; does nothing when null or when a log file is already open. */
ZVNET_API void ZVNetInitLog(const ZVNetLogConfig *config);
/* Readies the P2P kit of one type (2, 5, 7, 24): 0 when it started, -1 when it did
   not or for any other type. */
ZVNET_API int ZVNetInitP2P(int p2p_type);
/* Copies the P2P server information; call before ZVNetInitP2P. */
ZVNET_API void ZVNetInitP2PServerInfo(const ZVNetP2PServerInfo *info);
/* Stores the TUTK many-connections flag (low byte); returns 0. */
ZVNET_API int ZVNetEnableTutkManyConnection(int enable);
/* Asks whether a P2P id is online: -1 on bad arguments, unknown type, a P2P kit that
 * is not ready or (TUTK) refused the question; else 0 with the status 0 online, -15
 * offline, -1 no answer. A TUTK kit that does not answer within the query's time-out
 * plus 5 s gives -1. */
ZVNET_API int ZVNetCheckP2POnlineStatus(const ZVNetP2POnlineQuery *query, ZVNetP2POnlineResult *result);

/* ---- LAN device search (UDP port 9333) ---- */
/* One device as it answered a search; all numbers little-endian, texts NUL-padded. */
typedef struct SearchDevRsp {
    char ip[16];               /* 0 */
    char host_name[36];        /* 16 */
    char netmask[16];          /* 52 */
    char gateway[16];          /* 68 */
    char dns1[16];             /* 84 */
    char dns2[16];             /* 100 */
    int32_t media_port;        /* 116 */
    int32_t web_port;          /* 120 */
    int32_t net_mode;          /* 124: 0 dhcp, 1 pppoe, 2 static */
    char dev_type_text[28];    /* 128 */
    uint8_t dev_type[8];       /* 156: u64, unaligned in the record */
    char dev_version[36];      /* 164 */
    int32_t dev_id;            /* 200 */
    char dev_name[36];         /* 204 */
    char mac_addr[36];         /* 240: the key of de-duplication */
    int32_t channel_num;       /* 276 */
    uint8_t version;           /* 280 */
    int8_t net_interface;      /* 281 */
    char p2p_id[38];           /* 282 */
    char manufacture[32];      /* 320 */
    uint16_t rtsp_port;        /* 352 */
    int8_t analog_channel_num; /* 354 */
    uint8_t reserved355;
    uint16_t sys_year;                                            /* 356 */
    uint8_t sys_month, sys_day, sys_hour, sys_minute, sys_second; /* 358..362 */
    uint8_t reserved363;
    int8_t is_first_login;              /* 364 */
    uint8_t input_pin_count;            /* 365 */
    uint8_t output_pin_count;           /* 366 */
    int8_t support_two_way_talk;        /* 367 */
    char http_api_version[16];          /* 368: the next two fields count only when not empty */
    int32_t https_port;                 /* 384 */
    int8_t support_http_api_config_net; /* 388 */
    uint8_t reserved389[3];
    int32_t sys_channel_num; /* 392 */
    uint8_t reserved396[56]; /* 396, not interpreted */
} SearchDevRsp;

/* Called once per device, then once with null for the end; the record lives only during the call. */
typedef int (*ZVNetSearchDevCallback)(const SearchDevRsp *device, void *user);

typedef struct ZVNetSearchDevParam {
    ZVNetSearchDevCallback callback; /* 0 */
    void *user;                      /* 8 */
    uint8_t oem_type;                /* 16 */
    uint16_t wait_ms;                /* 18: receive time-out per datagram; 0 = 250 ms */
} ZVNetSearchDevParam;

typedef struct ZVNetSearchDevPoint2PointParam {
    ZVNetSearchDevCallback callback; /* 0 */
    void *user;                      /* 8 */
    uint8_t oem_type;                /* 16 */
    uint8_t reserved17[3];
    char first_addr[64]; /* 20: dotted IPv4, included */
    char last_addr[64];  /* 84: included */
    uint16_t wait_ms;    /* 148 */
} ZVNetSearchDevPoint2PointParam;

typedef struct ZVNetStartSearchDeviceParam {
    ZVNetSearchDevCallback callback; /* 0 */
    void *user;                      /* 8 */
    uint8_t oem_type;                /* 16 */
    const char *first_addr;          /* 24: null (or last_addr null) = broadcast */
    const char *last_addr;           /* 32 */
    int32_t wait_ms;                 /* 40: quiet time that ends the search, 1000 to 60000 */
} ZVNetStartSearchDeviceParam;

/* New network settings for a found device (744 bytes; zero-fill it). The user
 * name and password travel in the clear, as the devices require. */
typedef struct ZVNetNewDevInfoEx {
    char check[16];         /* 0: the device's answer must begin with this text */
    char user[64];          /* 16 */
    char password[64];      /* 80 */
    uint8_t original_ip[4]; /* 144 */
    uint8_t change_ip[4];   /* 148 */
    uint8_t netmask[4];     /* 152 */
    uint8_t gateway[4];     /* 156 */
    uint8_t dns1[4];        /* 160 */
    uint8_t dns2[4];        /* 164 */
    char mac_addr[32];      /* 168 */
    int32_t extra;          /* 200, passed through */
    uint8_t reserved204[4];
    uint64_t dev_type;      /* 208 */
    int32_t media_port;     /* 216 */
    int32_t web_port;       /* 220 */
    uint8_t net_mode;       /* 224 */
    uint8_t option1;        /* 225, passed through */
    uint8_t option2;        /* 226, passed through */
    uint8_t point_to_point; /* 227: 1 = send to original_ip instead of broadcasting */
    uint8_t reserved228[516];
} ZVNetNewDevInfoEx;

/* The older form (116 bytes). */
typedef struct ZVNetNewDevInfo {
    char check[16];         /* 0 */
    char user[10];          /* 16: at most 9 characters */
    char password[14];      /* 26: at most 13 characters */
    uint8_t original_ip[4]; /* 40 */
    uint8_t change_ip[4];   /* 44 */
    uint8_t netmask[4];     /* 48 */
    uint8_t gateway[4];     /* 52 */
    uint8_t dns1[4];        /* 56 */
    uint8_t dns2[4];        /* 60 */
    uint16_t media_port;    /* 64 */
    uint16_t web_port;      /* 66 */
    uint8_t net_mode;       /* 68 */
    uint8_t option1;        /* 69 */
    uint8_t option2;        /* 70 */
    uint8_t reserved71;
    uint8_t dev_type[8]; /* 72: u64 */
    char mac_addr[32];   /* 80 */
    int32_t extra;       /* 112 */
} ZVNetNewDevInfo;

#ifdef __cplusplus
} /* extern "C" */
namespace zvnet {
class CSearchDevice;
}
typedef zvnet::CSearchDevice ZVNetSearchDevice;
extern "C" {
#else
typedef struct ZVNetSearchDevice ZVNetSearchDevice;
#endif

/* Broadcast search on every host address; results at the end through the callback. */
ZVNET_API void ZVNetSearchDev(const ZVNetSearchDevParam *param);
/* The same for each address of a range, asked one by one. */
ZVNET_API void ZVNetSearchDevPoint2Point(const ZVNetSearchDevPoint2PointParam *param);
/* Asynchronous search: each new device as it answers, then the end call. Null on a
 * bad parameter, no usable adapter, a bad or oversized range, or before ZVNetInit. */
ZVNET_API ZVNetSearchDevice *ZVNetStartSearchDevice(const ZVNetStartSearchDeviceParam *param);
/* Stops and frees the search and clears *handle; no callback runs after it returns. */
ZVNET_API void ZVNetStopSearchDevice(ZVNetSearchDevice **handle);
/* Sends the new settings and waits for the device: 1 when confirmed, else 0. */
ZVNET_API int ZVNetSetNewDevInfoEx(const ZVNetNewDevInfoEx *info);
ZVNET_API int ZVNetSetNewDevInfo(const ZVNetNewDevInfo *info);

/* ---- Connection handles ---- */
#ifdef __cplusplus
} /* extern "C" */
struct ZVNetConnection;
extern "C" {
#else
typedef struct ZVNetConnection ZVNetConnection;
#endif

/* HTTP-API login information, filled by ZVNetGetHttpDevInfo (1512 bytes given). */
typedef struct ZVNetHttpDevInfo {
    char address_or_id[64];           /* 0 */
    char ip[32];                      /* 64 */
    int32_t port;                     /* 96 */
    uint8_t is_https;                 /* 100 */
    uint8_t password_enc;             /* 101 */
    uint8_t support_recover_password; /* 102 */
    uint8_t use_recover_password;     /* 103 */
    char csrf_token[128];             /* 104 */
    char cookie[256];                 /* 232 */
    char default_username[32];        /* 488 */
    int32_t real_port;                /* 520 */
    char protocol[16];                /* 524 */
    int32_t channel_num;              /* 540 */
    int32_t analog_channel_num;       /* 544 */
    uint8_t reserved[964];            /* 548 */
} ZVNetHttpDevInfo;

/* A new handle, connecting asynchronously; status codes report the outcome. Null for
 * a null record, a null address, user or password text, or before ZVNetInit. */
ZVNET_API ZVNetConnection *ZVNetConnectionStart(const ZVNetConnectionParam *param);
ZVNET_API ZVNetConnection *ZVNetConnectionStartEx(const ZVNetConnectionParamEx *param);
ZVNET_API ZVNetConnection *ZVNetConnectionStartV1(const ZVNetConnectionParamV1 *param);
/* Stops and frees the handle and clears *handle; nothing for a null or unknown one. */
ZVNET_API void ZVNetConnectionStop(ZVNetConnection **handle);
ZVNET_API void ZVNetStopSavePasword(ZVNetConnection **handle);
ZVNET_API void ZVNetStopSendPushParam(ZVNetConnection **handle);
/* Stops (status 4 to the callbacks) and starts again from the parameters of the start. */
ZVNET_API void ZVNetResetConnection(ZVNetConnection *handle);
/* A handle that is set up but never started; null for a null argument. */
ZVNET_API ZVNetConnection *ZVNetStartSavePasword(const void *param);
ZVNET_API ZVNetConnection *ZVNetStartSendPushParam(const void *param);
/* Stored for the record only: a running connection or a reset keeps its start value. */
ZVNET_API int ZVNetSetAutoReconect(ZVNetConnection *handle, uint8_t on);
/* 1 when the pointer and the pointer-sized value it points to are non-null; no effect. */
ZVNET_API int ZVNetSetIPAndPort(const void *param);
/* Copies the device information block of the login (at most size bytes); 1 when copied. */
ZVNET_API int ZVNetGetDevInfo(ZVNetConnection *handle, void *buffer, int size);
ZVNET_API int ZVNetGetDevInfoEx(ZVNetConnection *handle, void *buffer, int size);
/* Fills the whole record: 0 for a size below it. */
ZVNET_API int ZVNetGetHttpDevInfo(ZVNetConnection *handle, ZVNetHttpDevInfo *info, int size);

/* ---- Requests on a connection's media-port link ----
 * Records are read while the export runs. Waited requests block until the reply or
 * their deadline and return 1 (done), 2 (refused for lack of rights) or 0 (any
 * other failure, also when not logged in over the media port); never issue one
 * from a callback of the library (it is refused with 0). Lengths in a record that
 * would make a message larger than 16 MiB send nothing and answer 0. */
/* PTZ command; record: the 44-byte PTZ record. */
ZVNET_API int ZVNetPTZControl(ZVNetConnection *handle, int command, void *record);
/* One message without reply; record: u32 main, u16 sub at 4, sized block at 8. */
ZVNET_API void ZVNetSimpleCmd(ZVNetConnection *handle, void *record);
/* Request and answer bytes; record: u32 main, u16 sub at 4, request at 8/16, answer at 24/32,
 * u32 timeout in ms at 36 (0 = 25 s). */
ZVNET_API int ZVNetReqControl(ZVNetConnection *handle, void *record);
/* Parameter writes: main 216 with the parameter type as sub, or main and sub from the record. */
ZVNET_API int ZVNetSetParam(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetSetParamEx(ZVNetConnection *handle, void *record);
/* End a subscription by its request id; nothing for id 0 or when not logged in. */
ZVNET_API void ZVNetAsyncQueryRecordFileStop(ZVNetConnection *handle, int request_id);
ZVNET_API void ZVNetAsyncQueryRecordStop(ZVNetConnection *handle, int request_id);
ZVNET_API void ZVNetQueryOrDelPictureStop(ZVNetConnection *handle, int request_id);
ZVNET_API void ZVNetAsyncStopQueryParamJson(ZVNetConnection *handle, int request_id);
ZVNET_API void ZVNetAsyncStopSetParamJson(ZVNetConnection *handle, int request_id);

/* Callback forms of the request records (function pointers at the record offsets
 * each mode names). List callbacks get one item, then a null item at the end. */
typedef void (*ZVNetReportCallback)(int code, const void *data, int len, void *user);
typedef void (*ZVNetListItemCallback)(const void *item, void *user, int stride); /* 28/48-byte items */
typedef void (*ZVNetShortItemCallback)(const void *item, void *user);            /* 12-byte items */
typedef void (*ZVNetCountedListCallback)(const void *items, unsigned count, void *user);
typedef void (*ZVNetRefusalCallback)(const void *info, void *user); /* 256-byte block */
typedef void (*ZVNetBlockCallback)(const void *block, void *user);  /* parameter or item */
typedef void (*ZVNetTextCallback)(const char *text, int len, void *user);
typedef void (*ZVNetAckCallback)(int ack, const void *payload, void *user);

/* Remote tests (record: u16 code, request bytes at 8/16, user at 24, report callback at 32).
 * ZVNetRemoteTest returns 1 when sent, ZVNetRemoteTestEx the request id. */
ZVNET_API int ZVNetRemoteTest(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetRemoteTestEx(ZVNetConnection *handle, void *record);
/* Cancels the test's id, then sends its stop message when a record is given. */
ZVNET_API void ZVNetRemoteTestStopEx(ZVNetConnection *handle, void *record, int request_id);
/* Subscriptions: the request id, 0 when not sent. */
ZVNET_API int ZVNetQueryOrDelPicture(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetAsyncQueryRecord(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetAsyncQueryRecordEx(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetAsyncStartQueryParamJson(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetAsyncStartSetParamJson(ZVNetConnection *handle, void *record);
/* Parameter reads (64-byte block, the Ex block, or the temporary-parameter record). */
ZVNET_API int ZVNetQueryParam(ZVNetConnection *handle, void *block);
ZVNET_API int ZVNetQueryParamEx(ZVNetConnection *handle, void *block);
ZVNET_API int ZVNetQueryDefaultParam(ZVNetConnection *handle, void *block, int main_code);
ZVNET_API int ZVNetQueryDefaultParamEx(ZVNetConnection *handle, void *block, int main_code);
ZVNET_API int ZVNetQueryTemporaryParam(ZVNetConnection *handle, void *record);
/* Record and JSON requests waited for their reply. */
ZVNET_API int ZVNetQueryRecord(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetQueryRecordEx(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetNewQueryRecordEx(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetQueryParamJson(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetSetParamJson(ZVNetConnection *handle, void *record);

/* ---- Record searches by month and by day ---- */
typedef struct ZVNetMonthRecordItem { /* one day with recordings */
    uint32_t size;                    /* 12 */
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t reserved[3];
    uint8_t record_type;
} ZVNetMonthRecordItem;

typedef struct ZVNetQueryRecordFileByMonthParam {
    uint32_t channel_mask[8]; /* 0: bit b of word w = channel 32w + b */
    uint8_t pad0[4];
    int8_t stream_type; /* 36: 0 main, 1 sub */
    uint8_t pad1[79];
    uint16_t year; /* 116 */
    uint8_t month; /* 118 */
    uint8_t day;   /* 119 */
    uint8_t pad2[16];
    ZVNetShortItemCallback day_cb;      /* 136: (item, user), then (null, user) */
    void *user;                         /* 144 */
    ZVNetCountedListCallback list_cb;   /* 152: when day_cb is null */
    ZVNetRefusalCallback permission_cb; /* 160 */
    uint8_t reserved[240];
} ZVNetQueryRecordFileByMonthParam;

typedef struct ZVNetQueryRecordFileByDayParam {
    uint32_t channel;     /* 0 */
    uint32_t record_type; /* 4 */
    int8_t stream_type;   /* 8: 0 main, 1 sub */
    uint8_t pad0[6];
    uint8_t smart_search;      /* 15 */
    uint32_t smart_region[18]; /* 16 */
    uint8_t begin[8];          /* 88: u16 year, month, day, hour, minute, second, 0 */
    uint8_t end[8];            /* 96 */
    int32_t kind;              /* 104: 1/2 item by item (28/48 bytes), 3/4 one array */
    uint8_t pad1[4];
    void *result_cb; /* 112: ZVNetListItemCallback (1, 2) or ZVNetCountedListCallback (3, 4) */
    void *user;      /* 120 */
    ZVNetRefusalCallback permission_cb; /* 128 */
    uint32_t query_word;                /* 136 */
    uint16_t query_sub;                 /* 140: non-zero selects the other day-search form */
    uint8_t reserved[242];
} ZVNetQueryRecordFileByDayParam;

/* Media-port forms: mode-20/21 waited (int), mode-22/23 subscriptions (request id). */
ZVNET_API int ZVNetSyncQueryRecordFileByMonth(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetSyncQueryRecordFileByDay(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetAsyncQueryRecordFileByMonth(ZVNetConnection *handle, void *record);
ZVNET_API int ZVNetAsyncQueryRecordFileByDay(ZVNetConnection *handle, void *record);

/* Searches over the media port or the device HTTP API, whichever the connection uses;
 * null for a null argument. Results reach the record's callbacks (HTTP: on a thread of
 * the search). The stop ends and frees the search; the handle is not used again. */
#ifdef __cplusplus
} /* extern "C" */
namespace zvnet {
struct ZVRecordSearchV1Handle;
}
typedef zvnet::ZVRecordSearchV1Handle ZVRecordSearchV1Handle;
extern "C" {
#else
typedef struct ZVRecordSearchV1Handle ZVRecordSearchV1Handle;
#endif
ZVNET_API ZVRecordSearchV1Handle *
ZVNetAsyncQueryRecordFileByMonthV1(ZVNetConnection *handle, const ZVNetQueryRecordFileByMonthParam *param);
ZVNET_API ZVRecordSearchV1Handle *
ZVNetAsyncQueryRecordFileByDayV1(ZVNetConnection *handle, const ZVNetQueryRecordFileByDayParam *param);
ZVNET_API void ZVNetAsyncQueryRecordFileStopV1(ZVNetConnection *handle, ZVRecordSearchV1Handle *search);

/* ---- One HTTP or HTTPS request, its outcome delivered as JSON text ---- */
typedef struct ZVNetHttpClientResult {
    const char *json; /* result JSON, valid during the call only */
    void *user;       /* the param's user value */
} ZVNetHttpClientResult;

typedef void (*ZVNetHttpClientCallback)(const ZVNetHttpClientResult *result);

typedef struct ZVNetHttpClientParam {
    const char *url;                  /* required */
    const char *post_data;            /* body when method is 1; null = empty */
    uint8_t method;                   /* 1 = POST with post_data, anything else = GET */
    ZVNetHttpClientCallback callback; /* required; called once on the I/O thread */
    void *user;
    const char *user_name;   /* HTTP authentication */
    const char *password;    /* HTTP authentication */
    const char *cookie;      /* session cookie to send */
    const char *csrf_token;  /* sent as "X-csrftoken" */
    const char *burn_token;  /* sent as "x-burn-token"; null = none */
    int32_t order_device_id; /* sent as "x_order_device_id" when non-zero */
    int32_t connect_timeout; /* seconds; 0 = 15 */
    int32_t io_timeout;      /* seconds; 0 = 15 */
} ZVNetHttpClientParam;

typedef struct CHttpClient CHttpClient;

/* Null when the param, its URL or callback is null, the URL does not parse, or no
   client could be made. The request runs asynchronously. */
ZVNET_API CHttpClient *ZVNetStartHttpClient(const ZVNetHttpClientParam *param);
/* Stops the request (no callback afterwards), frees it and sets *handle to null. */
ZVNET_API void ZVNetStopHttpClient(CHttpClient **handle);

/* ---- Exports without behaviour: they ignore their arguments and have no effect ---- */
ZVNET_API void ZVNetAlarmSubscribe(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetHttpReqDev(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetHttpReqDevStop(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetInitLX2PPath(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetP2PEnterBackgroundDestroy(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetReplayIFrameData(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetReplayRecordData(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetReposIFrameData(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetReposRecordData(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetReqRecordPlayCtrol(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetReverseRecordData(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetSetEncription(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetStopCaptureIFrame(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetStopDownloadPicture(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetStopDownloadRecord(ZVNET_ANY_ARGS);
ZVNET_API void ZVNetStopP2PTunnel(ZVNET_ANY_ARGS);
/* These return 0. */
ZVNET_API int ZVNetExportBackup(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetForceIFrame(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetGetPreviewBitRate(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetHttpReqDevStart(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetRemoteParamImport(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetSetDevInfo(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetStartCaptureIFrame(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetStartDownloadPictureEx(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetStartDownloadRecord(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetStartDownloadRecordEx(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetStartNewDownloadRecordEx(ZVNET_ANY_ARGS);
/* Returns a null tunnel handle. */
ZVNET_API void *ZVNetStartP2PTunnel(ZVNET_ANY_ARGS);
/* These return -1 (no pause or resume). */
ZVNET_API int ZVNetPausePreview(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetPauseRecordPlay(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetRegisterP2PProcessCallback(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetResumePreview(ZVNET_ANY_ARGS);
ZVNET_API int ZVNetResumeRecordPlay(ZVNET_ANY_ARGS);

/* ---- Tasks: each runs on a worker of its own with its own media link ---- */
#ifdef __cplusplus
} /* extern "C" */
struct ZVNetPreviewSubscriber;
struct ZVNetRecordPlayTask;
struct ZVNetDualtalkTask;
struct ZVNetUpgradeTask;
struct ZVNetDownloadTask;
struct ZVNetPlaybackThumbnailTask;
struct ZVNetChannelThumbnailTask;
struct ZVNetTimingTask;
struct ZVNetAsyncCaptureTask;
struct ZVNetPictureTask;
struct ZVNetAlarmRequestTask;
struct ZVNetAlarmParamTask;
extern "C" {
#else
typedef struct ZVNetPreviewSubscriber ZVNetPreviewSubscriber;
typedef struct ZVNetRecordPlayTask ZVNetRecordPlayTask;
typedef struct ZVNetDualtalkTask ZVNetDualtalkTask;
typedef struct ZVNetUpgradeTask ZVNetUpgradeTask;
typedef struct ZVNetDownloadTask ZVNetDownloadTask;
typedef struct ZVNetPlaybackThumbnailTask ZVNetPlaybackThumbnailTask;
typedef struct ZVNetChannelThumbnailTask ZVNetChannelThumbnailTask;
typedef struct ZVNetTimingTask ZVNetTimingTask;
typedef struct ZVNetAsyncCaptureTask ZVNetAsyncCaptureTask;
typedef struct ZVNetPictureTask ZVNetPictureTask;
typedef struct ZVNetAlarmRequestTask ZVNetAlarmRequestTask;
typedef struct ZVNetAlarmParamTask ZVNetAlarmParamTask;
#endif

/* A frame (40-byte ZVFrameHead and payload); non-zero to take it, 0 to hold or skip it. */
typedef int (*ZVNetFrameCallback)(const uint8_t *frame, int size, void *user);
typedef void (*ZVNetJsonStatusCallback)(const char *text, void *user);
/* param: a percent, 0, or for some codes the address of a record valid during the call. */
typedef void (*ZVNetProgressCallback)(unsigned short code, uintptr_t param, void *user);
typedef void (*ZVNetDataCallback)(const void *data, unsigned int size, void *user);
typedef void (*ZVNetDownloadProgressCallback)(int code, int value, int file_index, void *user);

/* u16 year, then month, day, hour, minute, second and one spare byte. */
typedef struct ZVNetDateTime {
    uint16_t year;
    uint8_t month, day, hour, minute, second, reserved;
} ZVNetDateTime;

/* 56 bytes; the first six fields name the shared stream of a connection. */
typedef struct ZVNetPreviewParam {
    int32_t channel;               /* 0 */
    uint8_t type;                  /* 4: 0 main, 1 sub, 2 mobile, 4 zero channel */
    uint8_t content;               /* 5 */
    uint8_t timepos;               /* 6 */
    int32_t protocol;              /* 8 */
    int32_t autoreconnect;         /* 12 */
    ZVNetFrameCallback frame_cb;   /* 16 */
    void *user_data;               /* 24 */
    void *hwnd;                    /* 32 */
    uint32_t msg_id;               /* 40 */
    ZVNetStatusCallback status_cb; /* 48 */
} ZVNetPreviewParam;

/* 320 bytes, zeroed by the caller. */
typedef struct ZVNetPreviewParamV1 {
    ZVNetPreviewParam base;                 /* 0 */
    ZVNetJsonStatusCallback json_status_cb; /* 56 */
    uint8_t reserved[256];                  /* 64 */
} ZVNetPreviewParamV1;

/* 64 bytes. */
typedef struct ZVNetRecordPlayParam {
    int32_t channel;               /* 0 */
    int32_t record_type;           /* 4 */
    ZVNetDateTime begin;           /* 8 */
    ZVNetDateTime end;             /* 16 */
    ZVNetFrameCallback frame_cb;   /* 24 */
    ZVNetStatusCallback status_cb; /* 32 */
    void *user_data;               /* 40 */
    void *hwnd;                    /* 48 */
    uint32_t msg_id;               /* 56 */
    uint8_t options[4];            /* 60 */
} ZVNetRecordPlayParam;

/* 80 bytes. */
typedef struct ZVNetRecordPlayParamEx {
    ZVNetRecordPlayParam base; /* 0 */
    uint32_t open_option;      /* 64 */
    uint8_t reserved68[12];    /* 68 */
} ZVNetRecordPlayParamEx;

/* 352 bytes. */
typedef struct ZVNetRecordPlayParamV2 {
    ZVNetRecordPlayParamEx ex;              /* 0 */
    ZVNetDateTime begin2;                   /* 80 */
    ZVNetDateTime end2;                     /* 88 */
    ZVNetJsonStatusCallback json_status_cb; /* 96 */
    uint8_t reserved[248];                  /* 104 */
} ZVNetRecordPlayParamV2;

/* The 56 bytes the talk start reads. */
typedef struct ZVNetDualtalkParam {
    ZVNetDataCallback audio_cb;             /* 0: received talk audio (ZVFrameHead and payload) */
    void *hwnd;                             /* 8 */
    void *user_data;                        /* 16 */
    uint32_t msg_id;                        /* 24 */
    uint8_t mode1;                          /* 28: talk to a channel */
    uint8_t mode2;                          /* 29: full duplex (with mode1) */
    uint8_t mode3;                          /* 30: the device's analogue audio (before mode1) */
    int32_t channel;                        /* 32 */
    ZVNetStatusCallback status_cb;          /* 40: codes 350 and 0xE1010001 */
    ZVNetJsonStatusCallback json_status_cb; /* 48: HTTP-API status documents */
} ZVNetDualtalkParam;

/* One talk frame: a 40-byte ZVFrameHead followed by length payload bytes (16 MiB in
 * all at most; a longer or negative length is dropped). */
typedef struct ZVNetDualtalkFrame {
    const uint8_t *frame; /* 0 */
    int32_t length;       /* 8 */
} ZVNetDualtalkFrame;

/* 32 bytes. */
typedef struct ZVNetRemoteUpgradeParam {
    const char *path;                  /* 0: firmware file (required) */
    ZVNetProgressCallback progress_cb; /* 8 */
    void *user_data;                   /* 16 */
    uint32_t option1;                  /* 24 */
    uint32_t option2;                  /* 28 */
} ZVNetRemoteUpgradeParam;

/* 80 bytes. */
typedef struct ZVNetRemoteUpgradeParamEx {
    ZVNetRemoteUpgradeParam base; /* 0 */
    uint32_t option3;             /* 32 */
    uint32_t reserved36;          /* 36 */
    uint32_t camera_mask[8];      /* 40: 256 channels */
    uint8_t reserved72[8];        /* 72 */
} ZVNetRemoteUpgradeParamEx;

/* The 104 bytes the download start reads. */
typedef struct ZVNetDownloadByFileParam {
    int32_t channel;                           /* 0 */
    int8_t stream_type;                        /* 4 */
    int32_t item_kind;                         /* 8: 1 items of 28 bytes, 2 items of 48 bytes */
    const void *items;                         /* 16 (required) */
    const char *names;                         /* 24: 512 bytes per item (required) */
    int32_t count;                             /* 32 (required; at most one request's worth of items) */
    ZVNetDownloadProgressCallback progress_cb; /* 40 */
    void *user_data;                           /* 48 */
    int32_t max_file_mib;                      /* 56: 0 = no limit */
    const uint8_t *back_info;                  /* 64: 512 bytes written into each file, or null */
    uint32_t option;                           /* 72 */
    ZVNetJsonStatusCallback json_status_cb;    /* 80 */
    ZVNetFrameCallback frame_cb;               /* 88 */
    const char *password;                      /* 96: of the written files, or null */
} ZVNetDownloadByFileParam;

/* 584 bytes; the start reads the first 368. */
typedef struct ZVNetDownloadByTimeParam {
    int32_t channel;                           /* 0 */
    int32_t record_type;                       /* 4 */
    int8_t stream_type;                        /* 8 */
    uint8_t reserved9[7];                      /* 9 */
    ZVNetDateTime begin;                       /* 16 */
    ZVNetDateTime end;                         /* 24 */
    char file_name[256];                       /* 32 */
    uint32_t value1;                           /* 288 */
    uint64_t value2;                           /* 296 */
    ZVNetDownloadProgressCallback progress_cb; /* 304 */
    void *user_data;                           /* 312 */
    int32_t max_file_mib;                      /* 320 */
    const uint8_t *back_info;                  /* 328 */
    uint32_t option;                           /* 336 */
    ZVNetJsonStatusCallback json_status_cb;    /* 344 */
    ZVNetFrameCallback frame_cb;               /* 352 */
    const char *password;                      /* 360 */
    uint8_t reserved[216];                     /* 368 */
} ZVNetDownloadByTimeParam;

/* Items start with their own u32 size: 56 bytes for channels, 48 for records. */
typedef struct ZVNetThumbnailsParam {
    const void *items;  /* 0 */
    int32_t count;      /* 8: at most one request's worth of items */
    void *picture_cb;   /* 16 */
    void *user_data;    /* 24 */
    const char *folder; /* 32: output folder (required, at most 255 characters) */
    int32_t format;     /* 40 */
} ZVNetThumbnailsParam;
typedef ZVNetThumbnailsParam ZVNetChannelThumbnailsParam;
typedef ZVNetThumbnailsParam ZVNetPlaybackThumbnailsParam;

/* Thumbnail statuses: 1 unknown picture type, 2 file not created, 3 no picture,
   4 picture type 0, 5 JPEG saved, 6 PNG saved. */
typedef struct ThumbnailResult {
    const void *item_header; /* 0: the device's item header (112 bytes at most) */
    const uint8_t *frame;    /* 8: ZVFrameHead and picture bytes, or null */
    int32_t status;          /* 16 */
    const char *path;        /* 24: UTF-8 path of the written file, or null */
} ThumbnailResult;
typedef struct ChannelThumbnailResult {
    const void *item_header; /* 0: the device's item header (40 bytes at most) */
    int32_t status;          /* 8 */
    const char *path;        /* 16 */
} ChannelThumbnailResult;
/* picture_cb of the thumbnail starts: once per item, then once with a null result. */
typedef void (*ZVNetThumbnailCallback)(const ThumbnailResult *result, void *user);
typedef void (*ZVNetChannelThumbnailCallback)(const ChannelThumbnailResult *result, void *user);

/* Alarm tasks: code 1 when the link is up, 2 when it went down. */
typedef void (*ZVNetAlarmStatusCallback)(int code, void *user);
/* info: the frame head's last 8 bytes (media port) or a u32 alarm type (HTTP API:
   1 face, 2 snapped object, 7 plate, 255 other). */
typedef void (*ZVNetAlarmDataCallback)(const void *data, unsigned int size, const void *info, void *user);

typedef struct ZVNetAlarmRequestParam {
    void *data_cb;   /* 0 (required): a ZVNetAlarmDataCallback */
    void *status_cb; /* 8: a ZVNetAlarmStatusCallback */
    void *user_data; /* 16 */
} ZVNetAlarmRequestParam;

typedef struct ZVNetTimingParam {
    void *callback;    /* 0: a ZVNetTimingCallback */
    void *user_data;   /* 8 */
    const void *block; /* 16: u32 length first, or null */
} ZVNetTimingParam;

/* One picture of a picture fetch, valid during the call. */
typedef struct PictureFrameInfo {
    const uint8_t *data;  /* 0: the picture bytes after the frame head */
    uint32_t length;      /* 8 */
    uint32_t kind;        /* 12: 5 for frame codec 5, else 1 */
    uint64_t time_us;     /* 16 */
    uint8_t reserved[64]; /* 24: zero */
} PictureFrameInfo;
typedef void (*ZVNetPictureDataCallback)(const PictureFrameInfo *frame, void *user);
/* Codes 300 (always last), 301, 306 to 311 and 323, as for record play. */
typedef void (*ZVNetPictureMessageCallback)(unsigned short code, void *user);
/* The reply payload of a timing request, or null when the task ended without one. */
typedef void (*ZVNetTimingCallback)(const void *reply, void *user);

typedef struct ZVNetGetPictureParam {
    const void *request;                /* 0: u32 length first; at most 64 bytes are kept */
    ZVNetPictureDataCallback data_cb;   /* 8 */
    ZVNetPictureMessageCallback msg_cb; /* 16 */
    void *user_data;                    /* 24 */
} ZVNetGetPictureParam;

typedef struct ZVNetAlarmParamInfoParam {
    ZVNetDataCallback data_cb;          /* 0 (required) */
    ZVNetAlarmStatusCallback status_cb; /* 8 */
    void *user_data;                    /* 16 */
} ZVNetAlarmParamInfoParam;

typedef struct ZVNetAlarmParamJson {
    const char *json; /* 0 */
    int32_t length;   /* 8: copied up to the text's terminator; negative or over 16 MiB: dropped */
} ZVNetAlarmParamJson;

/* 288 bytes, zeroed by the caller: the synchronous capture, and the record the
   asynchronous capture copies whole. */
typedef struct ZVNetCaptureParam {
    int32_t channel;         /* 0 */
    uint8_t reserved4[12];   /* 4 */
    char file_name[260];     /* 16 */
    int32_t format;          /* 276 */
    uint16_t value1, value2; /* 280 */
    uint8_t reserved284[4];  /* 284 */
} ZVNetCaptureParam;

typedef struct ZVNetQueryLogParam {
    const void *query;           /* 0 */
    void *user_data;             /* 8 */
    ZVNetDataCallback result_cb; /* 16 */
} ZVNetQueryLogParam;

/* Sent as the request payload: the first data_len + 40 bytes, the data from offset 40
   (type is sent as data_len + 40; data_len above 16 MiB is refused). */
typedef struct ZVNetImportParam {
    uint32_t type;     /* 0 */
    uint32_t data_len; /* 4 */
    uint8_t head[32];  /* 8 */
} ZVNetImportParam;

typedef struct ZVNetExportBackupParam {
    void *user_data;           /* 0 */
    ZVNetDataCallback data_cb; /* 8 */
} ZVNetExportBackupParam;

/* Starts return the task handle, or null; stops take the caller's variable and clear it. */
ZVNET_API ZVNetPreviewSubscriber *ZVNetStartPreview(ZVNetConnection *conn, const ZVNetPreviewParam *param);
ZVNET_API ZVNetPreviewSubscriber *ZVNetStartPreviewV1(ZVNetConnection *conn,
                                                      const ZVNetPreviewParamV1 *param);
ZVNET_API void ZVNetStopPreview(ZVNetConnection *conn, ZVNetPreviewSubscriber **handle);

ZVNET_API ZVNetRecordPlayTask *ZVNetStartRecordPlay(ZVNetConnection *conn, const ZVNetRecordPlayParam *param);
ZVNET_API ZVNetRecordPlayTask *ZVNetStartRecordPlayEx(ZVNetConnection *conn,
                                                      const ZVNetRecordPlayParamEx *param);
ZVNET_API ZVNetRecordPlayTask *ZVNetStartRecordPlayV2(ZVNetConnection *conn,
                                                      const ZVNetRecordPlayParamV2 *param);
ZVNET_API void ZVNetReqRecordData(ZVNetRecordPlayTask *task);
ZVNET_API void ZVNetStopRecordPlay(ZVNetRecordPlayTask **handle);

ZVNET_API ZVNetDualtalkTask *ZVNetStartDualtalk(ZVNetConnection *conn, const ZVNetDualtalkParam *param);
ZVNET_API void ZVNetSendDualtalkData(ZVNetDualtalkTask *task, const ZVNetDualtalkFrame *frame);
ZVNET_API void ZVNetStopDualtalk(ZVNetDualtalkTask **handle);

ZVNET_API ZVNetUpgradeTask *ZVNetStartRemoteUpgrade(ZVNetConnection *conn,
                                                    const ZVNetRemoteUpgradeParam *param);
ZVNET_API ZVNetUpgradeTask *ZVNetStartRemoteUpgradeEx(ZVNetConnection *conn,
                                                      const ZVNetRemoteUpgradeParamEx *param);
ZVNET_API void ZVNetStopRemoteUpgrade(ZVNetUpgradeTask **handle);

ZVNET_API ZVNetDownloadTask *ZVNetStartDownloadByFile(ZVNetConnection *conn,
                                                      const ZVNetDownloadByFileParam *param);
ZVNET_API ZVNetDownloadTask *ZVNetStartDownloadByTime(ZVNetConnection *conn,
                                                      const ZVNetDownloadByTimeParam *param);
ZVNET_API void ZVNetStopDownloadFile(ZVNetDownloadTask **handle);

ZVNET_API ZVNetPlaybackThumbnailTask *
ZVNetStartGetPlaybackThumbnails(ZVNetConnection *conn, const ZVNetPlaybackThumbnailsParam *param);
ZVNET_API void ZVNetStopGetPlaybackThumbnails(ZVNetPlaybackThumbnailTask **handle);
ZVNET_API ZVNetChannelThumbnailTask *ZVNetStartGetChannelThumbnails(ZVNetConnection *conn,
                                                                    const ZVNetChannelThumbnailsParam *param);
ZVNET_API void ZVNetStopGetChannelThumbnails(ZVNetChannelThumbnailTask **handle);

ZVNET_API ZVNetTimingTask *ZVNetStartTiming(ZVNetConnection *conn, const ZVNetTimingParam *param);
ZVNET_API void ZVNetStopTiming(ZVNetTimingTask **handle);

ZVNET_API ZVNetAsyncCaptureTask *ZVNetAsyncCapture(ZVNetConnection *conn, const ZVNetCaptureParam *param);
ZVNET_API void ZVNetStopCapture(ZVNetAsyncCaptureTask **handle);

ZVNET_API ZVNetPictureTask *ZVNetStartGetPicture(ZVNetConnection *conn, const ZVNetGetPictureParam *param);
ZVNET_API void ZVNetStopGetPicture(ZVNetPictureTask **handle);

ZVNET_API ZVNetAlarmRequestTask *ZVNetStartAlarmRequestInfo(ZVNetConnection *conn,
                                                            const ZVNetAlarmRequestParam *param);
ZVNET_API void ZVNetStopAlarmRequestInfo(ZVNetAlarmRequestTask **handle);

ZVNET_API ZVNetAlarmParamTask *ZVNetStartAlarmParamInfo(ZVNetConnection *conn,
                                                        const ZVNetAlarmParamInfoParam *param);
ZVNET_API void ZVNetSendAlarmParamJson(ZVNetAlarmParamTask *task, const ZVNetAlarmParamJson *message);
ZVNET_API void ZVNetStopAlarmParamInfo(ZVNetAlarmParamTask **handle);

/* Synchronous exchanges on a link of their own, on the calling thread; 0 on failure.
   Device refusals 50 and 51 show in ZVNetGetLastError. */
ZVNET_API int ZVNetCapture(ZVNetConnection *conn, const ZVNetCaptureParam *param);
ZVNET_API int ZVNetQueryLog(ZVNetConnection *conn, const ZVNetQueryLogParam *param);
ZVNET_API int ZVNetRemoteParamImportNew(ZVNetConnection *conn, const ZVNetImportParam *param);
ZVNET_API int ZVNetExportBackupNew(ZVNetConnection *conn, const ZVNetExportBackupParam *param);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZVNET_H */
