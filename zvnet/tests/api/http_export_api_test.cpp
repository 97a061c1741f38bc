// The generic HTTP exports as the shared library presents them.
#include "api/http_export.h"

#include <gtest/gtest.h>

namespace {

void never(const ZVNetHttpClientResult *) {
    ADD_FAILURE() << "no callback expected";
}

TEST(HttpExportApi, RefusesBadArgumentsWithoutEffect) {
    EXPECT_EQ(ZVNetStartHttpClient(nullptr), nullptr);
    ZVNetHttpClientParam p{};
    EXPECT_EQ(ZVNetStartHttpClient(&p), nullptr);
    p.url = "http://127.0.0.1:1/x";
    EXPECT_EQ(ZVNetStartHttpClient(&p), nullptr); // no callback
    p.callback = never;
    // A URL and a callback are both set by now, so only the space in the host name can cause this
    // refusal.
    p.url = "http://bad host/";
    EXPECT_EQ(ZVNetStartHttpClient(&p), nullptr);
    ZVNetStopHttpClient(nullptr);
    // The stop takes the handle's address; a null address and a null handle both have to be
    // accepted.
    CHttpClient *h = nullptr;
    ZVNetStopHttpClient(&h);
    EXPECT_EQ(h, nullptr);
}

} // namespace
