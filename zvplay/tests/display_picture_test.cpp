// Pictures as counted references and the pool they come from. An allocation failure
// injected for every new block tells a reused picture (no allocation) from a new one.
#include "core/settings.h"
#include "render/display_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zvplay;

namespace {
// Every new block from here on fails; reused ones are unaffected.
struct NoNewBlocks {
    NoNewBlocks() { failNextAllocations(1 << 20); }
    ~NoNewBlocks() { failNextAllocations(0); }
};
} // namespace

TEST(DisplayPicture, LayoutOfTheRecord) {
    for (const auto &size : {std::make_pair(64, 48), std::make_pair(33, 17)}) {
        const PictureRef p = PictureRef::allocate(size.first, size.second);
        ASSERT_TRUE(p);
        const DecodedPicture &d = pictureOf(p.get());
        const int w = size.first, h = size.second, cw = (w + 1) / 2, ch = (h + 1) / 2;
        EXPECT_EQ(d.y, p.get() + kPicturePlanesAt);
        EXPECT_EQ(d.u, d.y + w * h);
        EXPECT_EQ(d.v, d.u + cw * ch);
        EXPECT_EQ(d.yStride, w);
        EXPECT_EQ(d.uvStride, cw);
        EXPECT_EQ(displayPictureSize(w, h), size_t(w * h + 2 * cw * ch + 104));
        // The whole plane area is the record's: written end to end.
        std::memset(d.y, 1, size_t(w * h + 2 * cw * ch));
    }
    EXPECT_FALSE(PictureRef::allocate(0, 10));
    NoNewBlocks none;
    EXPECT_FALSE(PictureRef::allocate(16, 16)) << "short of memory: an empty reference";
}

TEST(DisplayPicture, ThePoolKeepsThreeOfTheLastSizeAndTheLastReferenceGivesBack) {
    PicturePool pool;
    std::vector<PictureRef> four;
    for (int i = 0; i < 4; ++i)
        four.push_back(pool.get(64, 48));
    for (auto &p : four)
        ASSERT_TRUE(p);
    four.clear();
    {
        NoNewBlocks none;
        std::vector<PictureRef> again;
        for (int i = 0; i < 3; ++i) {
            again.push_back(pool.get(64, 48));
            EXPECT_TRUE(again.back()) << "spare " << i;
        }
        EXPECT_FALSE(pool.get(64, 48)) << "three are kept, no more";
        EXPECT_FALSE(pool.get(32, 32)) << "spares are of one size";
    }

    // A copy holds the picture: it goes back with the last reference only.
    PictureRef a = pool.get(64, 48);
    ASSERT_TRUE(a);
    uint8_t *record = a.get();
    PictureRef b = a;
    EXPECT_EQ(a, b);
    a.reset();
    EXPECT_EQ(b.get(), record);
    {
        NoNewBlocks none;
        PictureRef c = pool.get(64, 48);
        ASSERT_TRUE(c);
        EXPECT_NE(c.get(), record) << "still held by its copy";
    }
    b.reset();
    {
        NoNewBlocks none;
        bool back = false;
        std::vector<PictureRef> taken;
        for (int i = 0; i < 3; ++i) {
            taken.push_back(pool.get(64, 48));
            back = back || taken.back().get() == record;
        }
        EXPECT_TRUE(back) << "given back by its last reference";
    }

    // A picture of another size given back empties the pool and starts it at that size.
    PictureRef small = pool.get(32, 32);
    ASSERT_TRUE(small);
    small.reset();
    NoNewBlocks none;
    EXPECT_FALSE(pool.get(64, 48));
    EXPECT_TRUE(pool.get(32, 32));
}

TEST(DisplayPicture, PicturesOfNoPoolAreFreedByTheirLastReference) {
    PictureRef p = PictureRef::allocate(16, 16);
    PictureRef moved = std::move(p);
    EXPECT_FALSE(p);
    ASSERT_TRUE(moved);
    PictureRef copy = moved;
    moved = PictureRef();
    EXPECT_TRUE(copy);
    pictureOf(copy.get()).y[0] = 7; // still ours to write
    copy.reset();
    EXPECT_FALSE(copy);
}
