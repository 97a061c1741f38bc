// The operating-mode table: the format names, the rows and columns built from a device
// record, and the model the wizard's dialog reads and checks rows through.
#include "Controllers/operatingmodemodel.h"
#include "test_app.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Roles = OperatingModeModel;

// Each entry of formats is {format code, analog channels, IP channels}, in that order. So mode(4,
// {{3, 0, 4}, {10, 8, 0}}) plays 4 channels, with 4 IP channels at code 3 and 8 analog channels at
// code 10.
VSDK_OperatingMode mode(int32_t maxPlay, std::vector<VSDK_OperatingFormat> formats) {
    VSDK_OperatingMode m;
    m.maxPlayChannel = maxPlay;
    m.formats = std::move(formats);
    return m;
}

// modeCount is taken from the list, so the two agree unless a test changes the count afterwards,
// as ModeCountBeyondTheList does. current is stored unchecked, which lets cases pass -1 or an
// index past the end.
VSDK_OperatingModeSettings record(int32_t current, std::vector<VSDK_OperatingMode> modes) {
    VSDK_OperatingModeSettings s;
    // The size has to be read before modes is moved into the record below.
    s.modeCount = int32_t(modes.size());
    s.currentMode = current;
    s.modes = std::move(modes);
    return s;
}

// A row as text: "*" when checked, the play count, then ip and analog cells as code=count.
std::string rowText(const OperatingModeRow &row) {
    // A checked row of 4 play channels, with 4 IP channels at code 3 and 6 analog ones at code 10,
    // reads "*4 ip 3=4 ahd 10=6". Both labels are written even when a row has no cells, so an
    // empty side still shows.
    std::string out = (row.checked ? "*" : "-") + std::to_string(row.maxPlayChannel) + " ip";
    for (const auto &cell : row.ipChannels)
        out += " " + std::to_string(cell.first) + "=" + std::to_string(cell.second);
    out += " ahd";
    for (const auto &cell : row.analogChannels)
        out += " " + std::to_string(cell.first) + "=" + std::to_string(cell.second);
    return out;
}

// Copies the codes in order, so comparing the result with a BuildCase list checks the order of the
// columns as well as their content.
std::vector<int32_t> codes(const QVector<int32_t> &v) {
    return std::vector<int32_t>(v.begin(), v.end());
}

TEST(OperatingModeFormatName, NamesCodesZeroToEighteenOnly) {
    // The position in this list is the format code: 3 is "1080P" and 10 is "1080N". Inserting a
    // name in the middle would shift every later code.
    const std::vector<std::string> expected = {"D1", "960H", "720P",  "1080P", "CIF", "HD1",  "960P",
                                               "3M", "5M",   "WUXGA", "1080N", "4M",  "720N", "WSVGA",
                                               "4K", "3M_N", "4M_N",  "5M_N",  "4K_N"};
    for (int code = 0; code <= 18; ++code)
        EXPECT_EQ(operatingModeFormatName(code).toStdString(), expected[size_t(code)]) << code;
    // -1 and 19 are the nearest codes outside the table. The extremes would expose a bounds check
    // that does arithmetic on the code first.
    for (int code : {-1, 19, 55, INT32_MIN, INT32_MAX})
        EXPECT_TRUE(operatingModeFormatName(code).isEmpty()) << code;
}

// The expected rows are in the form rowText() writes. The two format lists are the expected
// columns in ascending code order, whatever order the record names them in: 11, 3, 14, 10 gives IP
// columns 3 and 11 and analog columns 10 and 14.
struct BuildCase {
    const char *name;
    VSDK_OperatingModeSettings settings;
    std::vector<std::string> rows;
    std::vector<int32_t> ipFormats;
    std::vector<int32_t> analogFormats;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BuildCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const BuildCase &c, std::ostream *out) {
    *out << c.name;
}

class BuildTable : public ::testing::TestWithParam<BuildCase> {};

// The three checks are EXPECTs, so one failing case reports rows and both column lists together.
TEST_P(BuildTable, RowsAndColumns) {
    const BuildCase &c = GetParam();
    const OperatingModeTable table = buildOperatingModeTable(c.settings);
    std::vector<std::string> rows;
    for (const OperatingModeRow &row : table.rows)
        rows.push_back(rowText(row));
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(codes(table.ipFormats), c.ipFormats);
    EXPECT_EQ(codes(table.analogFormats), c.analogFormats);
}

// The fields of a case are its name, the record, the rows, the IP columns and the analog columns.
// The name also becomes the test's name, so it must be unique here and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Modes, BuildTable,
    ::
        testing::
            Values(
                BuildCase{"NoModes", record(0, {}), {}, {}, {}},
                BuildCase{
                    "IpAndAnalogCurrentSecond",
                    record(1, {mode(4, {{3, 0, 4}, {10, 8, 0}}), mode(8, {{10, 8, 0}})}),
                    {"-4 ip 3=4 ahd 10=8", "*8 ip ahd 10=8"},
                    {3},
                    {10}},
                // One entry with both counts gives an IP and an analog cell; both zero gives nothing.
                BuildCase{
                    "BothCountsAndZeroEntry",
                    record(0, {mode(16, {{2, 0, 0}, {3, 4, 2}})}),
                    {"*16 ip 3=2 ahd 3=4"},
                    {3},
                    {3}},
                // Only the lowest format with a count makes the cell; the others still make columns.
                BuildCase{
                    "LowestFormatMakesTheCell",
                    record(
                        0,
                        {mode(4, {{11, 0, 2}, {3, 0, 4}, {14, 1, 0}, {10, 6, 0}}), mode(4, {{11, 0, 8}})}),
                    {"*4 ip 3=4 ahd 10=6", "-4 ip 11=8 ahd"},
                    {3, 11},
                    {10, 14}},
                // The first entry of a format wins inside a mode.
                BuildCase{
                    "FirstEntryOfAFormat",
                    record(0, {mode(1, {{5, 0, 0}, {5, 0, 3}, {5, 0, 9}})}),
                    {"*1 ip 5=3 ahd"},
                    {5},
                    {}},
                BuildCase{
                    "SharedFormatOneColumn",
                    record(2, {mode(1, {{3, 0, 4}}), mode(2, {{3, 0, 8}}), mode(3, {{3, 0, 16}})}),
                    {"-1 ip 3=4 ahd", "-2 ip 3=8 ahd", "*3 ip 3=16 ahd"},
                    {3},
                    {}},
                BuildCase{
                    "CodesOutsideTheTableIgnored",
                    record(0, {mode(4, {{19, 4, 4}, {-1, 2, 2}, {55, 1, 1}, {18, 0, 1}})}),
                    {"*4 ip 18=1 ahd"},
                    {18},
                    {}},
                BuildCase{
                    "CurrentOutsideTheList",
                    record(5, {mode(4, {{0, 4, 0}}), mode(2, {{1, 2, 0}})}),
                    {"-4 ip ahd 0=4", "-2 ip ahd 1=2"},
                    {},
                    {0, 1}},
                BuildCase{"NegativeCurrent", record(-1, {mode(4, {{0, 4, 0}})}), {"-4 ip ahd 0=4"}, {}, {0}},
                // A count larger than the list makes no row for the missing modes.
                BuildCase{
                    "ModeCountBeyondTheList",
                    [] {
                        // record() would set modeCount to 1 here, so the lambda raises it to 3
                        // afterwards and leaves the list with its single mode.
                        auto s = record(0, {mode(4, {{0, 4, 0}})});
                        s.modeCount = 3;
                        return s;
                    }(),
                    {"*4 ip ahd 0=4"},
                    {},
                    {0}}),
    [](const ::testing::TestParamInfo<BuildCase> &info) { return std::string(info.param.name); });

class OperatingModeModelTest : public ::testing::Test {
protected:
    void SetUp() override { testApp(); }
    // The model is filled through buildOperatingModeTable(), so these tests cover the builder and
    // the model together and a fault in either can fail them.
    void fill(const VSDK_OperatingModeSettings &s) {
        const OperatingModeTable t = buildOperatingModeTable(s);
        model.setModes(t.rows, t.ipFormats, t.analogFormats);
    }
    // The role picks the value and the column stays 0, since data() ignores the column.
    QVariant cell(int row, int role) { return model.data(model.index(row, 0), role); }
    OperatingModeModel model;
};

// With no rows getCurrentMode() gives 0, which is also the row count, the same answer a table
// without a checked row gives.
TEST_F(OperatingModeModelTest, EmptyTable) {
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    EXPECT_EQ(model.getColumnCount(), 0);
    EXPECT_EQ(model.getCurrentMode(), 0);
    fill(record(0, {}));
    EXPECT_EQ(model.columnCount(), 0);
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Roles::HeaderNameRole).isValid());
    EXPECT_EQ(model.roleNames().size(), 2);
}

// Role 257 is the check mark and 258 the play count. From 259 on there is one role per format
// column, IP formats first and then analog: codes 3 and 14 take 259 and 260, and code 10 takes
// 261.
TEST_F(OperatingModeModelTest, CellsHeadersAndRoles) {
    fill(record(1, {mode(4, {{3, 0, 4}, {10, 8, 0}}), mode(8, {{10, 8, 0}, {14, 0, 2}})}));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.getColumnCount(), 3);
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.getCurrentMode(), 1);

    struct Cell {
        int row, role;
        QVariant value;
    };
    // A mode without an entry for a column still answers with 0 there, as row 1 does for 1080P and
    // row 0 for 4K.
    const Cell cells[] = {
        {0, 257, false}, {1, 257, true}, {0, 258, 4u}, {1, 258, 8u}, // checked, play channels
        {0, 259, 4},     {1, 259, 0},    {0, 260, 0},  {1, 260, 2},  // 1080P (IP), 4K (IP)
        {0, 261, 8},     {1, 261, 8},                                // 1080N (AHD)
    };
    for (const Cell &c : cells) {
        const QVariant v = cell(c.row, c.role);
        EXPECT_EQ(v, c.value) << c.row << " " << c.role;
        // QVariant can compare numbers of different types as equal, so 4 and 4u would pass the
        // check above. This one holds the play count to unsigned and the format counts to int.
        EXPECT_EQ(v.userType(), c.value.userType()) << c.row << " " << c.role;
    }
    // The column of the index is not consulted.
    EXPECT_EQ(model.data(model.index(0, 3), 259), QVariant(4));
    // Past the last format column, before the first role, an invalid index or row.
    EXPECT_FALSE(cell(0, 262).isValid());
    EXPECT_FALSE(cell(0, 256).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), 257).isValid());
    EXPECT_FALSE(model.data(model.index(2, 0), 257).isValid());

    // Section 7 lies beyond the 4 columns and still gets a name, because the role alone chooses
    // the header.
    EXPECT_EQ(model.headerData(7, Qt::Horizontal, 259).toString(), QStringLiteral("1080P (IP)"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, 260).toString(), QStringLiteral("4K (IP)"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, 261).toString(), QStringLiteral("1080N (AHD)"));
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, 262).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, 258).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical, 259).isValid());

    const QHash<int, QByteArray> names = model.roleNames();
    // The hash is compared whole, so a missing or an extra name fails. A format's name carries the
    // role data() takes, while its key is that number plus 259: role 260 is listed under 519.
    const QHash<int, QByteArray> expected = {
        {257, "checked"}, {259, "headerName"}, {518, "role_259"}, {519, "role_260"}, {520, "role_261"}};
    EXPECT_EQ(names, expected);
}

TEST_F(OperatingModeModelTest, SetDataChecksExactlyOneRow) {
    fill(record(0, {mode(1, {{0, 1, 0}}), mode(2, {{0, 2, 0}}), mode(3, {{0, 3, 0}})}));
    // The spy is attached after the fill, so its counts start from zero for the edits below.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Any value checks the row.
    EXPECT_TRUE(model.setData(model.index(1, 0), false, Roles::CheckedRole));
    EXPECT_EQ(cell(0, 257), QVariant(false));
    EXPECT_EQ(cell(1, 257), QVariant(true));
    EXPECT_EQ(cell(2, 257), QVariant(false));
    EXPECT_EQ(model.getCurrentMode(), 1);
    ASSERT_EQ(changed.size(), 1);
    // Argument 0 of dataChanged is the top left index and argument 2 the list of roles.
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, 0));
    EXPECT_EQ(changed[0][2].value<QVector<int>>(), QVector<int>{Roles::CheckedRole});

    // Another role changes nothing but still reports the cell.
    EXPECT_TRUE(model.setData(model.index(2, 0), true, Roles::MaxPlayChannelRole));
    EXPECT_EQ(model.getCurrentMode(), 1);
    EXPECT_EQ(cell(2, 258), QVariant(3u));
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][2].value<QVector<int>>(), QVector<int>{Roles::MaxPlayChannelRole});

    // A rejected edit returns false and emits nothing: the count stays at 2 and row 1 stays
    // checked.
    EXPECT_FALSE(model.setData(QModelIndex(), true, Roles::CheckedRole));
    EXPECT_FALSE(model.setData(model.index(3, 0), true, Roles::CheckedRole));
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(model.getCurrentMode(), 1);
}

// Current mode 7 matches neither of the two rows, so none is checked and getCurrentMode() gives 2,
// one past the last row. A caller must compare it with rowCount() before using it as an index.
TEST_F(OperatingModeModelTest, NoCheckedRowCurrentModeIsRowCount) {
    fill(record(7, {mode(1, {{0, 1, 0}}), mode(2, {{0, 2, 0}})}));
    EXPECT_EQ(model.getCurrentMode(), 2);
    // A refill replaces everything.
    fill(record(0, {mode(9, {{4, 0, 1}})}));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.getCurrentMode(), 0);
    // Role 259 stood for the analog column of code 0 before the refill. It now names code 4 as an
    // IP column, so the old columns are gone too.
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, 259).toString(), QStringLiteral("CIF (IP)"));
}

} // namespace
