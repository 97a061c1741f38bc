#ifndef ZVNET_HTTP_EXPORT_H
#define ZVNET_HTTP_EXPORT_H
/* One HTTP or HTTPS request through ZVNet, its outcome delivered as JSON text. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ZVNET_HTTP_API
#define ZVNET_HTTP_API __attribute__((visibility("default")))
#endif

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
ZVNET_HTTP_API CHttpClient *ZVNetStartHttpClient(const ZVNetHttpClientParam *param);
/* Stops the request (no callback afterwards), frees it and sets *handle to null. */
ZVNET_HTTP_API void ZVNetStopHttpClient(CHttpClient **handle);

#ifdef __cplusplus
}
#endif
#endif
