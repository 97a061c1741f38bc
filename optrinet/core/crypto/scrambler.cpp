#include "core/crypto/scrambler.h"

#include "core/util/settings.h"

uint32_t ScramblePayloadWithKey(char *text, const char *key) {
    if (!text)
        return 0;
    uint32_t count = 0;
    uint32_t k = 0;
    for (char *p = text; *p; ++p) {
        // A byte equal to its key character stays: a scrambled byte is never zero.
        if (*p != key[k])
            *p = char(*p ^ key[k]);
        if (++k == kOptrinetScramblerKeyLength)
            k = 0;
        ++count;
    }
    return count;
}

uint32_t ScramblePayload(char *text) { return ScramblePayloadWithKey(text, OptrinetSettings().ScramblerKey()); }
