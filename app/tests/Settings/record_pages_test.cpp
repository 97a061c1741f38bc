// The recording, motion, camera-names, operating-mode and log pages of the settings
// controller against the scripted VSDK backend: what each page reads, how its models
// show and edit it, and what reaches the device on save.
#include "qt_waits.h"
#include "settings_record_support.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTranslator>

namespace {

using namespace settings_pages;

// --- recording ---------------------------------------------------------------------

TEST_F(RecordPagesTest, RecordRowsFoldTheAllCamerasRowAndItsModeReachesEveryChannel) {
    // Channel 2 gets another mode than the rest, and period 2 of day 0 is regular on three of four
    // channels. Both differences must leave the all-cameras row unset there, while period 0, where
    // the channels agree, stays set.
    VSDK_RecordSettings s = recordOf(4);
    s.channels[2].recordMode = 0;
    for (int c = 0; c < 3; ++c) // regular on three of four channels: folded unset
        s.channels[c].weekSchedule[0][2].regular = 1;
    setRecord(s);
    ASSERT_TRUE(page(&SettingsController::getRecordSettings));
    RecordSettingsModel &m = controller.recordSettingsManager().model();
    using R = RecordSettingsModel;
    // Four channels and the all-cameras row, which comes last and carries a text where the others
    // carry a number counted from 1.
    ASSERT_EQ(m.rowCount(), 5);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(m.data(m.index(r), R::ChannelNumberRole).toInt(), r + 1);
    EXPECT_EQ(m.data(m.index(4), R::ChannelNumberRole).toString(),
              qtTrId("devices.settings.video_settings.digital_channels.all_cameras"));
    EXPECT_EQ(m.data(m.index(4), R::RecordModeRole).toInt(), 0);
    EXPECT_FALSE(m.data(m.index(5), R::RecordModeRole).isValid());
    EXPECT_FALSE(m.allSchedule().at(0)[2].regular);
    EXPECT_TRUE(m.allSchedule().at(0)[0].regular);

    // The fold's time rule: 09:30 does not replace 10:00, 09:00 does.
    VSDK_RecordSettings t = recordOf(2);
    t.channels[0].weekSchedule[3][0] = period(10, 0, 11, 0, true);
    t.channels[1].weekSchedule[3][0] = period(9, 30, 11, 0, true);
    t.channels[0].weekSchedule[4][0] = period(10, 0, 11, 0, true);
    t.channels[1].weekSchedule[4][0] = period(9, 0, 11, 0, true);
    setRecord(t);
    ASSERT_TRUE(page(&SettingsController::getRecordSettings));
    EXPECT_EQ(m.allSchedule().at(3)[0].start.hour, 10);
    EXPECT_EQ(m.allSchedule().at(4)[0].start.hour, 9);

    // Goes back to the first settings, where the all-cameras mode folds to 0, so that the change
    // to 1 below can be seen.
    setRecord(s);
    ASSERT_TRUE(page(&SettingsController::getRecordSettings));
    QSignalSpy modes(&m, &RecordSettingsModel::recordModeChanged);
    // A write to the last row is passed on to the channels, with one signal for each of the four.
    // The row itself is a computed value: it still shows 0 until initAllRecordItem folds the
    // channels again and finds 1 everywhere.
    EXPECT_TRUE(m.setData(m.index(4), 1, R::RecordModeRole));
    EXPECT_EQ(modes.count(), 4);
    EXPECT_EQ(m.data(m.index(4), R::RecordModeRole).toInt(), 0) << "until the fold";
    m.initAllRecordItem();
    EXPECT_EQ(m.data(m.index(4), R::RecordModeRole).toInt(), 1);
    ASSERT_TRUE(page(&SettingsController::setRecordSettings));
    const VSDK_RecordSettings written = lastWrittenRecord();
    ASSERT_EQ(written.channels.size(), 4u);
    for (const auto &c : written.channels) {
        EXPECT_EQ(c.second.recordMode, 1);
        EXPECT_EQ(c.second.recordOption, 1) << "the pack time goes back as read";
    }
}

TEST_F(RecordPagesTest, ScheduleDaysMapEditsStayOnTheirDayAndSaveWritesFourPeriods) {
    VSDK_RecordSettings s = recordOf(1);
    // The device counts days from Sunday as 0, so index 1 is Monday. It gets two periods instead
    // of four, to show how a short day is filled up and saved.
    s.channels[0].weekSchedule[1] = {period(1, 0, 2, 0, true), period(3, 0, 4, 0, false)}; // Monday: two
    setRecord(s);
    ASSERT_TRUE(page(&SettingsController::getRecordSettings));
    RecordSettingsModel &m = controller.recordSettingsManager().model();
    RecordScheduleModel &d = m.scheduleModel();
    using S = RecordScheduleModel;
    ASSERT_EQ(m.rowCount(), 2);

    // setRecordSchedule ties the schedule model to a channel before a day is chosen. The page
    // counts days from Monday, so the device day is (page day + 1) modulo 7: 6 gives 0, Sunday,
    // and 2 gives 3, Wednesday. The begin hours 0 and 3 tell which day was fetched.
    m.setRecordSchedule(0);
    d.setScheduleDay(6); // Sunday is day 0
    EXPECT_EQ(d.data(d.index(0), S::BeginHourRole).toInt(), 0);
    d.setScheduleDay(2); // Wednesday
    EXPECT_EQ(d.data(d.index(0), S::BeginHourRole).toInt(), 3);
    d.setScheduleDay(0); // Monday: two periods shown as four rows
    // The two stored periods stay in front, and two rows are added so that the page has four to
    // edit.
    ASSERT_EQ(d.rowCount(), 4);
    EXPECT_EQ(d.data(d.index(1), S::BeginHourRole).toInt(), 3);
    EXPECT_EQ(d.data(d.index(0), S::ScheduleNumberRole).toString(),
              qtTrId("devices.settings.recording.schedule1"));
    // ScheduleNumberRole gives the translated label, ScheduleNumber the plain number counted from
    // 1, so row 2 reads 3.
    EXPECT_EQ(d.data(d.index(2), S::ScheduleNumber).toInt(), 3);
    EXPECT_FALSE(d.data(d.index(4), S::BeginHourRole).isValid());
    // Day 7 stands for all days. It has no rows of its own to load, so the ones on show stay, to
    // be used for the whole week.
    d.setScheduleDay(7);
    EXPECT_EQ(d.currentDay(), 7);
    EXPECT_EQ(d.data(d.index(1), S::BeginHourRole).toInt(), 3) << "all days keeps the rows";

    // An unchanged value is no edit.
    d.setScheduleDay(0);
    QSignalSpy changed(&d, &QAbstractItemModel::dataChanged);
    // Monday's first period already begins at 1. Writing the same value returns false and sends no
    // dataChanged.
    EXPECT_FALSE(d.setData(d.index(0), 1, S::BeginHourRole));
    EXPECT_EQ(changed.count(), 0);

    // Monday edited, Tuesday chosen: Monday goes out as read, Tuesday with its edit.
    EXPECT_TRUE(d.setData(d.index(0), 7, S::BeginHourRole));
    d.setScheduleDay(1);
    EXPECT_TRUE(d.setData(d.index(3), true, S::AlarmCheckRole));
    ASSERT_TRUE(page(&SettingsController::setRecordSettings));
    VSDK_RecordSettings w = lastWrittenRecord();
    EXPECT_EQ(w.channels[0].weekSchedule[1].size(), 2u);
    EXPECT_EQ(w.channels[0].weekSchedule[1][0].start.hour, 1);
    ASSERT_EQ(w.channels[0].weekSchedule[2].size(), 4u);
    EXPECT_TRUE(w.channels[0].weekSchedule[2][3].alarm);

    // Monday saved: four periods, the two added ones all zero.
    d.setScheduleDay(0);
    ASSERT_TRUE(page(&SettingsController::setRecordSettings));
    w = lastWrittenRecord();
    ASSERT_EQ(w.channels[0].weekSchedule[1].size(), 4u);
    EXPECT_EQ(w.channels[0].weekSchedule[1][3].end.hour, 0);
    EXPECT_FALSE(w.channels[0].weekSchedule[1][3].regular);
}

// Schedule edits on the all-cameras row reach every channel, and only the edited day.
TEST_F(RecordPagesTest, AllCamerasScheduleEditsReachEveryChannel) {
    VSDK_RecordSettings s = recordOf(16);
    // Channel 5 is the odd one out on Tuesday. If the folded rows were written to the channels by
    // mistake, its 0 or the others' 1 would be lost.
    s.channels[5].weekSchedule[2][0].regular = 0; // the fold of Tuesday differs from channel 0
    setRecord(s);
    ASSERT_TRUE(page(&SettingsController::getRecordSettings));
    RecordSettingsModel &m = controller.recordSettingsManager().model();
    RecordScheduleModel &d = m.scheduleModel();
    ASSERT_EQ(m.rowCount(), 17);
    // Sixteen channels take rows 0 to 15, so row 16 is the all-cameras row. Binding to it makes a
    // schedule edit count for each channel.
    m.setRecordSchedule(16);
    EXPECT_TRUE(m.allCamerasBound());
    // Page day 3 is device day 4, which is where the written end hour is looked up below.
    d.setScheduleDay(3); // Thursday, day 4
    ASSERT_TRUE(d.setData(d.index(1), 20, RecordScheduleModel::EndHourRole));
    ASSERT_TRUE(page(&SettingsController::setRecordSettings));
    const VSDK_RecordSettings w = lastWrittenRecord();
    ASSERT_EQ(w.channels.size(), 16u);
    for (const auto &c : w.channels) {
        EXPECT_EQ(c.second.weekSchedule.at(4)[1].end.hour, 20) << "channel " << c.first;
        EXPECT_EQ(c.second.weekSchedule.at(2)[0].regular, c.first == 5 ? 0 : 1) << "other days as read";
    }

    // Bound to all cameras without an edit: the channels go out as read.
    ASSERT_TRUE(page(&SettingsController::getRecordSettings));
    // Unlike a single channel, the all-cameras row is written only after an edit. Its rows are a
    // fold, and saving them untouched would level out differences such as channel 5's Tuesday.
    m.setRecordSchedule(16);
    d.setScheduleDay(1);
    ASSERT_TRUE(page(&SettingsController::setRecordSettings));
    EXPECT_EQ(lastWrittenRecord().channels.at(5).weekSchedule.at(2)[0].regular, 0);

    // All days chosen with an edit: every day of every channel.
    ASSERT_TRUE(page(&SettingsController::getRecordSettings));
    // A row far past the last one binds to all cameras too, the same as row 16.
    m.setRecordSchedule(99);
    // The order matters: the edit is made on one day, and all days are chosen afterwards. Day 7
    // keeps the edited rows, whereas choosing another single day would load that day and lose the
    // edit.
    d.setScheduleDay(0);
    ASSERT_TRUE(d.setData(d.index(0), 6, RecordScheduleModel::BeginHourRole));
    d.setScheduleDay(7); // the edited rows stay, for every day
    ASSERT_TRUE(page(&SettingsController::setRecordSettings));
    for (const auto &c : lastWrittenRecord().channels)
        for (const auto &day : c.second.weekSchedule)
            EXPECT_EQ(day.second[0].start.hour, 6);
}

TEST_F(RecordPagesTest, RecordFailuresShowTheirMessageAndKeepWhatWasRead) {
    UiSpy ui(fakeUi.emitted());
    RecordSettingsModel &m = controller.recordSettingsManager().model();
    // Save before any read: refused by the layer.
    EXPECT_FALSE(page(&SettingsController::setRecordSettings));
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.write_config_error")});
    EXPECT_EQ(m.rowCount(), 0);

    // No channels: the all-cameras row alone, all zero.
    ASSERT_TRUE(page(&SettingsController::getRecordSettings));
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.data(m.index(0), RecordSettingsModel::RecordModeRole).toInt(), 0);

    setRecord(recordOf(4));
    ASSERT_TRUE(page(&SettingsController::getRecordSettings));
    m.setRecordSchedule(1);
    // The scripted failures are set before the new login, because a login made earlier goes on
    // answering as before. The save at the end of this test depends on that.
    TestDevices::scriptSessions("getRecordSettings", {false, VSDK_Result{3, 0, 0}, 0});
    TestDevices::scriptSessions("setRecordSettings", {false, VSDK_Result{3, 0, 0}, 0});
    const VSDK_LoginId again = loginAs(7, "10.0.0.2:34567");
    controller.initDeviceSettings(again);
    ui.messages.clear();
    EXPECT_FALSE(page(&SettingsController::getRecordSettings));
    EXPECT_EQ(m.rowCount(), 5) << "the rows read before stay";
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.read_config_error")});
    // The write goes to the login of the last successful read, which still answers.
    ui.messages.clear();
    EXPECT_TRUE(page(&SettingsController::setRecordSettings));
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.write_config_success")});
}

// --- motion ------------------------------------------------------------------------

class MotionPagesTest : public RecordPagesTest {
protected:
    // Starts the read and waits for the page's answer; the window was never covered.
    void read(UiSpy &ui) {
        const int waits = ui.waits.count();
        page(&SettingsController::getAlarmMotionSettings);
        EXPECT_EQ(ui.waits.count(), waits) << "the read covered the window";
    }
};

TEST_F(MotionPagesTest, MotionModelsShowAndEditOneChannelAndTheSaveSendsTheEdits) {
    // Sixteen channels with equal defaults; most edits below go to channel 1, and channel 2 stays
    // untouched for comparison at the end.
    setMotion(motionOf(16));
    UiSpy ui(fakeUi.emitted());
    read(ui);
    AlarmMotionSettingsModel &m = controller.alarmSettingsManager().model();
    using A = AlarmMotionSettingsModel;
    ASSERT_EQ(m.rowCount(), 16);
    EXPECT_EQ(m.data(m.index(0), A::ChannelNumberRole).toInt(), 1);
    EXPECT_EQ(m.data(m.index(0), A::SensitivityRole).toInt(), 3);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    // The region flag takes the write, returns true and announces a change, but the stored value
    // stays 1. A view that reads it again after the signal shows the old state.
    EXPECT_TRUE(m.setData(m.index(1), 0, A::RegionEnabledRole));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m.data(m.index(1), A::RegionEnabledRole).toInt(), 1) << "not written";
    EXPECT_TRUE(m.setData(m.index(1), 5, A::SensitivityRole));
    EXPECT_TRUE(m.setData(m.index(1), true, A::SendEmailEnableRole));
    EXPECT_FALSE(m.setData(m.index(16), 5, A::SensitivityRole));

    // Grid: 18 x 22, all 64 bits of the first 18 masks.
    AlarmMotionRegionModel &g = m.regionModel();
    // The grid works on a copy: getAlarmMotionRegion loads a channel's masks, edits change the
    // copy alone, and setAlarmMotionRegion puts it back. The schedule and the PTZ rows follow the
    // same pair of calls, and without the second call an edit never reaches the save.
    m.getAlarmMotionRegion(1);
    EXPECT_EQ(g.rowCount(), 18);
    EXPECT_EQ(g.columnCount(), 22);
    QSignalSpy region(&g, &AlarmMotionRegionModel::regionChanged);
    // A mask holds one row with a bit for each column, so row 2, column 5 sets bit 5: 1 << 5 = 32.
    // One cell write sends regionChanged once.
    EXPECT_TRUE(g.setData(g.index(2, 5), true, AlarmMotionRegionModel::RegionRole));
    EXPECT_EQ(g.mask(2), 32u);
    EXPECT_EQ(region.count(), 1);
    // Fills whole masks, beyond the 22 visible columns, for the 18 rows in use; mask 18 stays 0.
    // It sends no regionChanged, so the count remains at 1.
    g.selectAll();
    EXPECT_EQ(g.mask(17), ~uint64_t(0));
    EXPECT_EQ(g.mask(18), 0u);
    EXPECT_EQ(region.count(), 1);
    m.setAlarmMotionRegion(1);

    // Schedule rotated by one; times cut to a byte.
    AlarmMotionScheduleModel &d = m.scheduleModel();
    m.getAlarmMotionSchedule(1);
    // Row r shows device entry (r + 1) modulo 7. Row 0 therefore shows entry 1, and row 6 shows
    // entry 0.
    ASSERT_EQ(d.rowCount(), 7);
    EXPECT_EQ(d.data(d.index(0), AlarmMotionScheduleModel::BeginHourRole).toInt(), 1);
    EXPECT_EQ(d.data(d.index(6), AlarmMotionScheduleModel::ScheduleNumberRole).toInt(), 0);
    EXPECT_TRUE(d.setData(d.index(6), 8, AlarmMotionScheduleModel::BeginHourRole));
    // 300 does not fit into a byte: 300 - 256 = 44 is what the row shows and what the save writes.
    EXPECT_TRUE(d.setData(d.index(0), 300, AlarmMotionScheduleModel::EndHourRole));
    EXPECT_EQ(d.data(d.index(0), AlarmMotionScheduleModel::EndHourRole).toInt(), 44);
    m.setAlarmMotionSchedule(1);

    // PTZ only where the channel offers it: channel 0 does, 1 does not.
    AlarmMotionActivePtzModel &p = m.ptzModel();
    m.getAlarmMotionPTZ(0);
    ASSERT_EQ(p.rowCount(), 16);
    EXPECT_TRUE(p.setData(p.index(3), 2, AlarmMotionActivePtzModel::PTZTypeRole));
    EXPECT_TRUE(p.setData(p.index(3), 200, AlarmMotionActivePtzModel::PTZValueRole));
    m.setAlarmMotionPTZ(0);
    // Channel 1 offers no PTZ, so this call loads nothing and the rows still hold channel 0's
    // values. The matching set call must not write them either: channel 1 keeps its 5 in the save
    // below.
    m.getAlarmMotionPTZ(1);
    EXPECT_EQ(p.data(p.index(3), AlarmMotionActivePtzModel::PTZValueRole).toInt(), 200) << "kept";
    m.setAlarmMotionPTZ(1);

    // Record channels edited in place.
    AlarmRecordModel &r = m.recordModel();
    // The record rows point into the channel's own data, so there is no call to put them back; the
    // write below is in the settings at once.
    m.getAlarmMotionRecord(1);
    ASSERT_EQ(r.rowCount(), 16);
    EXPECT_TRUE(r.data(r.index(1), AlarmRecordModel::RecordEnebledRole).toBool());
    EXPECT_TRUE(r.setData(r.index(15), true, AlarmRecordModel::RecordEnebledRole));

    ui.messages.clear();
    ASSERT_TRUE(page(&SettingsController::setAlarmMotionSettings));
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.write_config_success")});
    const auto written = writtenMotion();
    ASSERT_EQ(written.size(), 1u);
    const VSDK_ChannelMotionSettings &c1 = written[0].channels[1];
    EXPECT_EQ(c1.sensitivity, 5);
    EXPECT_TRUE(c1.sendEmailEnable);
    EXPECT_EQ(c1.regionMasks[2], ~uint64_t(0));
    EXPECT_EQ(c1.regionMasks[18], 0u);
    // The rotation undone: row 6 was given 8 and lands in entry 0, row 0 was given 44 and lands in
    // entry 1.
    EXPECT_EQ(c1.schedulePeriods[0].start.hour, 8);
    EXPECT_EQ(c1.schedulePeriods[1].end.hour, 44);
    EXPECT_EQ(c1.ptzLinks[3].ptzValue, 5) << "channel 1 offers no PTZ";
    EXPECT_EQ(written[0].channels[0].ptzLinks[3].ptzType, 2);
    EXPECT_EQ(written[0].channels[0].ptzLinks[3].ptzValue, 200);
    EXPECT_EQ(c1.recordChannels[15], 1);
    EXPECT_EQ(written[0].channels[2].sensitivity, 3);
}

// Rows and columns beyond the 64 masks are bounded before any mask is touched.
TEST_F(MotionPagesTest, OversizedGridsAreBoundedToTheMasks) {
    VSDK_MotionSettings s = motionOf(1);
    // Both sizes are larger than the 64 masks of 64 bits can hold, so the grid has to stop at 64 x
    // 64. Mask 63 is the last one that exists.
    s.channels[0].regionRows = 1000;
    s.channels[0].regionColumns = 70;
    setMotion(s);
    UiSpy ui(fakeUi.emitted());
    read(ui);
    AlarmMotionSettingsModel &m = controller.alarmSettingsManager().model();
    AlarmMotionRegionModel &g = m.regionModel();
    m.getAlarmMotionRegion(0);
    EXPECT_EQ(g.rowCount(), 64);
    EXPECT_EQ(g.columnCount(), 64);
    g.selectAll();
    EXPECT_EQ(g.mask(63), ~uint64_t(0));
    EXPECT_FALSE(g.data(g.index(64, 0), AlarmMotionRegionModel::RegionRole).isValid());
    EXPECT_FALSE(g.setData(g.index(64, 3), true, AlarmMotionRegionModel::RegionRole));
    // Putting the grid back copies the masks and leaves the sizes alone, so the device gets its
    // own 1000 again and not the bounded 64.
    m.setAlarmMotionRegion(0);
    ASSERT_TRUE(page(&SettingsController::setAlarmMotionSettings));
    ASSERT_EQ(writtenMotion().size(), 1u);
    EXPECT_EQ(writtenMotion()[0].channels[0].regionRows, 1000) << "sizes go back as read";

    // A negative size gives no cells.
    s.channels[0].regionRows = -3;
    setMotion(s);
    read(ui);
    m.getAlarmMotionRegion(0);
    EXPECT_EQ(g.rowCount(), 0);
    // With no rows there is no mask to fill; the call has to return without touching any.
    g.selectAll();
}

// A read started right after a save sees what the save left; failures keep the rows and
// end the page's wait.
TEST_F(MotionPagesTest, ReadAfterSaveSeesTheWriteAndFailuresCloseTheWait) {
    setMotion(motionOf(4));
    UiSpy ui(fakeUi.emitted());
    // Save before any read: the write error, and the page waits no more.
    EXPECT_FALSE(page(&SettingsController::setAlarmMotionSettings));
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.write_config_error")});
    EXPECT_FALSE(controller.writingSettings()) << "the failed write ends the wait";

    read(ui);
    AlarmMotionSettingsModel &m = controller.alarmSettingsManager().model();
    ASSERT_TRUE(m.setData(m.index(2), 0, AlarmMotionSettingsModel::SensitivityRole));
    // The write is scripted to take 300 ms, which gives the read started after it time to overtake
    // it. The new login is needed for the script to take effect.
    TestDevices::scriptSessions("setVideoMotionSettings", {true, VSDK_Result{}, 300});
    const VSDK_LoginId slow = loginAs(7, "10.0.0.3:34567");
    controller.initDeviceSettings(slow);
    read(ui); // on the slow login
    ASSERT_TRUE(m.setData(m.index(2), 0, AlarmMotionSettingsModel::SensitivityRole));
    // Both spies are set before the two calls, so neither answer can be missed.
    QSignalSpy reads(&controller, &SettingsController::settingsRead);
    QSignalSpy writes(&controller, &SettingsController::settingsWritten);
    // Write and read are started back to back, without waiting between them. If the read ran
    // first, the row would go back to the sensitivity the device had before; 0 shows that the read
    // waited for the write.
    ASSERT_TRUE(controller.setAlarmMotionSettings());
    ASSERT_TRUE(controller.getAlarmMotionSettings());
    EXPECT_TRUE(controller.readingSettings() && controller.writingSettings());
    ASSERT_TRUE(settle([&] { return reads.count() == 1 && writes.count() == 1; }));
    EXPECT_TRUE(reads[0][0].toBool());
    EXPECT_EQ(m.data(m.index(2), AlarmMotionSettingsModel::SensitivityRole).toInt(), 0);

    // A failed read keeps the rows and ends the wait.
    TestDevices::scriptSessions("getVideoMotionSettings", {false, VSDK_Result{3, 0, 0}, 0});
    controller.initDeviceSettings(loginAs(7, "10.0.0.4:34567"));
    ui.messages.clear();
    read(ui);
    EXPECT_FALSE(controller.readingSettings());
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.read_config_error")});
    EXPECT_EQ(m.rowCount(), 4);
}

// --- camera names ----------------------------------------------------------------------

TEST_F(RecordPagesTest, CameraNamesRoundTripAsUtf8) {
    TestDevices::setSessionChannelNames({"one", "two", "three", "four", "five", "six", "seven", "eight"});
    UiSpy ui(fakeUi.emitted());
    // The save has no names to send yet, so it ends in the write error instead of writing an empty
    // list.
    page(&SettingsController::setChannelsNameInfo); // nothing read yet
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.write_config_error")});
    page(&SettingsController::getChannelsNameInfo);
    ChannelsNameModel &m = controller.videoSettingsManager().model();
    ASSERT_EQ(m.rowCount(), 8);
    EXPECT_EQ(m.data(m.index(7), ChannelsNameModel::ChannelNumberRole).toUInt(), 8u);
    // Valid rows are 0 to 7. Writes on either side are refused, and reading a row past the end
    // gives an empty string.
    EXPECT_FALSE(m.setChannelName(8, "x"));
    EXPECT_FALSE(m.setChannelName(-1, "x"));
    EXPECT_EQ(m.getChannelName(20), QString());
    // The letters outside ASCII take two bytes each in UTF-8. The device keeps bytes, so the
    // written name is compared with toUtf8 and would differ if Latin-1 were sent.
    const QString name = QStringLiteral("Einfahrt S\u00fcd \u00e9t\u00e9");
    EXPECT_TRUE(m.setData(m.index(1), name, ChannelsNameModel::ChannelNameRole));
    EXPECT_EQ(m.getChannelName(1), name);
    ui.messages.clear();
    page(&SettingsController::setChannelsNameInfo);
    // On this page a save that succeeds shows no message, unlike the recording and motion pages.
    EXPECT_TRUE(ui.messages.isEmpty());
    const auto written = TestDevices::writtenChannelNames();
    ASSERT_FALSE(written.empty());
    const std::vector<std::string> expected{
        "one", name.toUtf8().toStdString(), "three", "four", "five", "six", "seven", "eight"};
    EXPECT_EQ(written.back().second, expected);

    TestDevices::scriptSessions("getChannelsInfo", {false, VSDK_Result{3, 0, 0}, 0});
    controller.initDeviceSettings(loginAs(7, "10.0.0.5:34567"));
    page(&SettingsController::getChannelsNameInfo);
    EXPECT_EQ(m.rowCount(), 8);
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.read_config_error")});
}

// --- operating mode ----------------------------------------------------------------------

TEST_F(RecordPagesTest, OperatingModeWritesTheCheckedModeAndRebootsOnlyWhenAsked) {
    UiSpy ui(fakeUi.emitted());
    // Here a save without a read fails silently, with no error message.
    EXPECT_FALSE(page(&SettingsController::setOperatingModeSettings)) << "nothing read yet";
    EXPECT_TRUE(ui.messages.isEmpty());

    TestDevices::setOperatingModes(twoModes());
    ASSERT_TRUE(page(&SettingsController::getOperatingModeSettings));
    HVRModeModel &m = controller.operatingModeManager().model();
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.columnCount(), 3);
    // A table has no rows below a cell, so a valid parent must give 0 for both counts.
    EXPECT_EQ(m.rowCount(m.index(0, 0)), 0);
    EXPECT_EQ(m.columnCount(m.index(0, 0)), 0);
    EXPECT_EQ(m.getCurrecnMode(), 0);
    EXPECT_EQ(m.getDigitalFormatCount(), 1u);
    EXPECT_EQ(m.getAnalogFormatCount(), 1u);
    EXPECT_EQ(m.headerData(0, Qt::Horizontal, 259).toString(), "1080P (IP)");

    // The current mode still checked: nothing written.
    EXPECT_TRUE(page(&SettingsController::setOperatingModeSettings));
    // The choice equals the current mode, so the save reports success without a write. This
    // matters because an accepted write can restart the device.
    EXPECT_TRUE(TestDevices::writtenOperatingModes().empty());

    // Refused: the error, and a second save of the same choice writes again.
    ASSERT_TRUE(m.setData(m.index(1, 0), true, HVRModeModel::CheckedRole));
    EXPECT_EQ(m.getCurrecnMode(), 1);
    TestDevices::scriptSessions("setOperatingModeSettings", {false, VSDK_Result{65, 0, 0}, 0});
    controller.initDeviceSettings(loginAs(7, "10.0.0.6:34567"));
    ASSERT_TRUE(page(&SettingsController::getOperatingModeSettings));
    // The read for the new login brought back mode 0, so row 1 has to be chosen again.
    ASSERT_TRUE(m.setData(m.index(1, 0), true, HVRModeModel::CheckedRole));
    // A refused write must not count as the new current mode. If it did, the second save would
    // find nothing changed and skip the write, and the count would be 1 instead of 2.
    EXPECT_FALSE(page(&SettingsController::setOperatingModeSettings));
    EXPECT_FALSE(page(&SettingsController::setOperatingModeSettings));
    EXPECT_EQ(TestDevices::writtenOperatingModes().size(), 2u);
    EXPECT_EQ(ui.texts(), (QStringList{qtTrId("devices.settings.config.write_config_error"),
                                       qtTrId("devices.settings.config.write_config_error")}));
    EXPECT_EQ(ui.logouts.count(), 0);

    // Accepted with 55: the message, one reboot, the logout.
    TestDevices::scriptSessions("setOperatingModeSettings", {true, VSDK_Result{55, 0, 0}, 0});
    const VSDK_LoginId id = loginAs(7, "10.0.0.7:34567");
    controller.initDeviceSettings(id);
    ASSERT_TRUE(page(&SettingsController::getOperatingModeSettings));
    // The value passed is false, and row 1 is chosen all the same: the row decides, not the value.
    ASSERT_TRUE(m.setData(m.index(1, 0), false, HVRModeModel::CheckedRole));
    ui.messages.clear();
    EXPECT_TRUE(page(&SettingsController::setOperatingModeSettings));
    EXPECT_EQ(TestDevices::writtenOperatingModes().back().currentMode, 1);
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.reboot_required")});
    // The call count comes from the backend of this login, so the refused saves on the earlier one
    // do not add to it.
    EXPECT_EQ(TestDevices::backendOf(id)->callCount("rebootDevice"), 1);
    EXPECT_EQ(ui.logouts.count(), 1);

    // No modes: an empty table.
    TestDevices::setOperatingModes(VSDK_OperatingModeSettings());
    ASSERT_TRUE(page(&SettingsController::getOperatingModeSettings));
    EXPECT_EQ(m.getColumnCount(), 0);
    EXPECT_EQ(m.columnCount(), 0);
    EXPECT_EQ(m.getCurrecnMode(), 0);
}

// --- logs --------------------------------------------------------------------------------

// The saved file as Python's csv module reads it (delimiter ";").
QJsonArray readCsv(const QString &path) {
    // An outside reader checks the file, so a mistake shared by writer and test cannot hide. If
    // python3 is missing, hangs or fails, the result is an empty array and the row counts in the
    // tests do not match.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps([row for row in csv.reader(f, delimiter=';')]))\n"),
                  path});
    if (!python.waitForFinished(10000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// The system file browser, replaced: the folders it was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    // Called by Qt through the name given to setUrlHandler, so it has to stay a slot with a QUrl
    // parameter in a class with Q_OBJECT.
    void open(const QUrl &url) { opened.append(url.toLocalFile()); }
};

// A log search answers through the closed wait, after failures too, so that signal is what the
// helper waits for.
class LogsPageTest : public RecordPagesTest {
protected:
    void query(UiSpy &ui, const QDateTime &start, const QDateTime &end, bool alarms) {
        // The number of closes is taken before the request, so an earlier search's close does not
        // end the wait. The short wait afterwards lets signals posted behind the close arrive.
        const int closes = ui.closes.count();
        controller.getLogsInfo(start, end, alarms);
        ASSERT_TRUE(settle([&] { return ui.closes.count() > closes; }));
        QTest::qWait(20);
    }
};

TEST_F(LogsPageTest, LogsListNewestFirstAndSaveAsSemicolonLines) {
    {
        // The device data is shared with the worker threads, hence the lock. The block ends before
        // the search starts, so the lock is free again when a worker needs it.
        std::lock_guard<std::mutex> l(PageDevice::get().lock);
        PageDevice::get().logs = {logRecord("Login", 5, "admin", "A"), logRecord("Motion", 6, "CH2", "B;b"),
                                  logRecord("Disk", 7, "system", "C \u00fc")};
    }
    UiSpy ui(fakeUi.emitted());
    const QDateTime start(QDate(2024, 3, 1), QTime(0, 0, 0, 500));
    const QDateTime end(QDate(2024, 3, 4), QTime(23, 59, 58));
    // The scripted device notes the query but does not filter by it: the records are of 5 to 7
    // March, the search ends on 4 March, and all three come back.
    query(ui, start, end, true);
    EXPECT_EQ(ui.waits.count(), 1);
    {
        std::lock_guard<std::mutex> l(PageDevice::get().lock);
        ASSERT_EQ(PageDevice::get().logQueries.size(), 1u);
        const VSDK_LogQuery q = PageDevice::get().logQueries[0];
        EXPECT_EQ(q.alarmsOnly, 1);
        EXPECT_EQ(q.start.day, 1);
        EXPECT_EQ(q.start.hour, 0);
        EXPECT_EQ(q.end.day, 4);
        EXPECT_EQ(q.end.second, 58);
    }
    LogsTableModel &m = controller.logsManager().model();
    ASSERT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.columnCount(), 4);
    // The records were given oldest first, so the model turns them round: Disk of the 7th is row 0
    // and Login of the 5th is row 2.
    EXPECT_EQ(m.data(m.index(0, 0), LogsTableModel::TypeRole).toString(), "Disk");
    EXPECT_EQ(m.data(m.index(2, 3), LogsTableModel::InfoRole).toString(), "A");
    EXPECT_EQ(m.data(m.index(0, 0), LogsTableModel::TimeRole).toString(),
              LogsTableModel::timeText(logRecord("", 7, "", "").time));
    EXPECT_FALSE(m.data(m.index(0, 0), LogsTableModel::TimeRole).toString().isEmpty());
    EXPECT_FALSE(m.data(m.index(3, 0), LogsTableModel::TypeRole).isValid());

    // Saved through the replaced dialog; the folder opened through the replaced browser.
    QTemporaryDir dir;
    UrlCatcher opener;
    // The handler takes the place of the desktop for file links, so saving opens no real window.
    // It is process-wide, and is removed again below while opener still exists.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    const QString path = dir.filePath(QStringLiteral("log \u00e9.csv"));
    controller.logsManager().setSaveFileChooser([&] { return path; });
    // The export runs as a job: waitForJobs makes sure the file is written, and the short wait
    // lets the request to open the folder arrive.
    controller.exportLogs();
    controller.waitForJobs();
    QTest::qWait(20);
    const QJsonArray rows = readCsv(path);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toArray(), (QJsonArray{"07.03.2024 07:08:09", "Disk", "system", "C \u00fc"}));
    EXPECT_EQ(rows[1].toArray(), (QJsonArray{"06.03.2024 07:08:09", "Motion", "CH2", "B", "b"}))
        << "no quoting: the ';' of the text splits it";
    EXPECT_EQ(rows[2].toArray(), (QJsonArray{"05.03.2024 07:08:09", "Login", "admin", "A"}));
    // The folder that holds the file is opened, not the file itself.
    EXPECT_EQ(opener.opened, QStringList{dir.path()});
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    // A cancelled dialog starts nothing.
    QFile::remove(path);
    controller.logsManager().setSaveFileChooser([] { return QString(); });
    controller.exportLogs();
    controller.waitForJobs();
    EXPECT_FALSE(QFile::exists(path));

    // A failed search keeps the rows and shows the read error.
    TestDevices::scriptSessions("getLogs", {false, VSDK_Result{3, 0, 0}, 0});
    controller.initDeviceSettings(loginAs(7, "10.0.0.8:34567"));
    ui.messages.clear();
    // Three rows after this failed search are those of the first one.
    query(ui, start, end, false);
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.read_config_error")});
}

TEST_F(LogsPageTest, EmptyResultSavesAnEmptyFileAndANullLoginIsAReadError) {
    UiSpy ui(fakeUi.emitted());
    query(ui, QDateTime::currentDateTime().addDays(-3), QDateTime::currentDateTime(), false);
    EXPECT_EQ(controller.logsManager().model().rowCount(), 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.csv"));
    controller.logsManager().setSaveFileChooser([&] { return path; });
    ui.messages.clear();
    controller.exportLogs();
    controller.waitForJobs();
    // An export of no rows still creates the file, and its size of 0 shows that no header line is
    // written.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_TRUE(ui.messages.isEmpty());

    // Without a login the search cannot reach a device, yet it has to close the wait; otherwise
    // the helper would time out.
    controller.clearCloudInfo();
    query(ui, QDateTime::currentDateTime().addDays(-3), QDateTime::currentDateTime(), false);
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.read_config_error")});
}

// --- the pages themselves ------------------------------------------------------------------

// One settings page in an offscreen window over the real controller, with a screenshot.
class PageWindow {
public:
    // The steps depend on their order: the translator is installed before any text is evaluated,
    // the renderer is chosen before the first window, and the context is filled before the page
    // loads. init comes last, once the page exists. If something fails, page stays null and errors
    // holds the reason, so a test has to check page before it uses the other methods.
    PageWindow(SettingsController &controller, test_ui::UiSignals *mainWindow, const char *file) {
        // The English texts, as a person reading the screenshots would see them.
        if (translator.load(QCoreApplication::applicationDirPath() + QStringLiteral("/lang/lang_en.qm")))
            QCoreApplication::installTranslator(&translator);
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        engine.rootContext()->setContextProperty(QStringLiteral("mainController"), mainWindow);
        controller.registerQmlTypes(engine.rootContext());
        QQmlComponent wrapper(&engine);
        // The page is an item and cannot be shown alone, so a window with a Loader is built around
        // it. The alias makes the loaded page readable from C++ as the property "page".
        wrapper.setData(QByteArray("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                                   "Window { width: 1100; height: 640; visible: true; color: 'white'\n"
                                   "  property alias page: loader.item\n"
                                   "  Loader { id: loader; anchors.fill: parent; source: 'qrc:/qml/Pages/") +
                            file + ".qml' } }",
                        QUrl(QStringLiteral("qrc:/settings_pages_test/wrapper.qml")));
        // A failed create gives null, and the cast passes it on.
        window.reset(qobject_cast<QQuickWindow *>(wrapper.create()));
        errors = wrapper.errorString();
        if (!window)
            return;
        exposed = QTest::qWaitForWindowExposed(window.get(), 5000);
        page = window->property("page").value<QObject *>();
        if (page)
            QMetaObject::invokeMethod(page, "init",
                                      Q_ARG(QVariant, QVariant::fromValue<QObject *>(&controller)));
    }
    // Delegates of views are visual children only, so the item tree is searched as well.
    QObject *child(const QString &name) const {
        // The object tree is searched first because it also holds things that are not visual
        // items. The item tree follows for delegates.
        if (QObject *o = window->findChild<QObject *>(name))
            return o;
        return find(window->contentItem(), name);
    }
    static QObject *find(QQuickItem *item, const QString &name) {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        // Both trees are tried again at each item, since an object may hang below a delegate that
        // the window's object tree does not reach.
        if (QObject *o = item->findChild<QObject *>(name))
            return o;
        for (QQuickItem *c : item->childItems())
            if (QObject *o = find(c, name))
                return o;
        return nullptr;
    }
    bool has(const QString &name) const { return child(name) != nullptr; }
    // Sends the signal directly, as if the control had been used, without checking that it is
    // visible or enabled. The click method covers the real path through the window.
    void emitSignal(const QString &name, const char *signal) {
        QMetaObject::invokeMethod(child(name), signal);
    }
    // Passes the index as the signal's argument and does not move the control's own selection.
    void activate(const QString &name, int index) {
        QMetaObject::invokeMethod(child(name), "activated", Q_ARG(int, index));
    }
    void spin(const QString &name, int value) {
        // Setting the value from code does not send valueModified, which Qt keeps for changes by
        // the user, so it is sent by hand. The value goes first because the handler may read it.
        // The item must exist: tests wait for it with has() before calling.
        child(name)->setProperty("value", value);
        QMetaObject::invokeMethod(child(name), "valueModified");
    }
    void toggle(const QString &name, bool checked) {
        // The same pair as for a spin box: toggled too is sent by Qt only when the user acts.
        child(name)->setProperty("checked", checked);
        QMetaObject::invokeMethod(child(name), "toggled");
    }
    // A real click at the middle of a named item.
    void click(const QString &name) {
        auto *item = qobject_cast<QQuickItem *>(child(name));
        ASSERT_NE(item, nullptr) << name.toStdString();
        qtwaits::settledPicture(window.get()); // the layouts have settled: drawn twice alike
        // The middle is computed in the item's own coordinates and then mapped to the window's, so
        // it is right only once the layouts stand still.
        const QPointF p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // Sent as events: QTest's mouse helpers assume a widget application when
        // QtWidgets is linked.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // On release no button is held any more, so the list of held buttons is empty while
            // the button that caused the event is still the left one.
            QMouseEvent event(type, p, p, window->mapToGlobal(p.toPoint()), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(window.get(), &event);
        }
    }
    void shot(const char *name) {
        // The offscreen screen keeps each window's backing store once it has drawn.
        QSignalSpy drawn(window.get(), &QQuickWindow::frameSwapped);
        window->update();
        drawn.wait(2000);
        const QString dir = QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/settings-pages");
        QDir().mkpath(dir);
        const QImage image = window->screen()->grabWindow(window->winId()).toImage();
        EXPECT_FALSE(image.isNull()) << "exposed " << exposed;
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + QLatin1String(name) + ".png")) << dir.toStdString();
    }

    // Declared in this order for the way down: the window is destroyed first, then the engine that
    // created it, and the translator last.
    QTranslator translator;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QObject *page = nullptr;
    QString errors;
    bool exposed = false;
};

TEST_F(RecordPagesTest, RecordPageEditsAChannelScheduleAndSaves) {
    setRecord(recordOf(4));
    PageWindow w(controller, fakeUi.emitted(), "PageRecordSettings");
    ASSERT_TRUE(w.page) << w.errors.toStdString();
    // Four channels take the numbers 0 to 3, so entry 4 is the all-cameras row. Once this last
    // entry exists, the ones before it can be used.
    ASSERT_TRUE(settle([&] { return w.has("recordChannel:4"); }));
    w.emitSignal("recordChannel:1", "clicked");
    EXPECT_EQ(w.page->property("channel").toInt(), 1);
    EXPECT_EQ(w.page->property("mode").toInt(), 2);
    // The page's day 0 is Monday, which is device day 1 in the written settings below.
    w.activate("recordDay", 0); // Monday
    ASSERT_TRUE(settle([&] { return w.has("recordBeginHour:3"); }));
    EXPECT_EQ(w.child("recordBeginHour:0")->property("value").toInt(), 1);
    w.spin("recordBeginHour:0", 5);
    w.toggle("recordAlarm:1", true);
    // 24 is accepted as an end hour, for a period that runs to midnight, and is written with
    // minute 0.
    w.spin("recordEndHour:0", 24);
    w.shot("record-settings");
    QSignalSpy writes(&controller, &SettingsController::settingsWritten);
    w.emitSignal("recordSave", "clicked");
    ASSERT_TRUE(settle([&] { return writes.count() == 1; }));
    const VSDK_RecordSettings written = lastWrittenRecord();
    ASSERT_EQ(written.channels.size(), 4u);
    const auto &monday = written.channels.at(1).weekSchedule.at(1);
    EXPECT_EQ(monday[0].start.hour, 5);
    EXPECT_EQ(monday[0].end.hour, 24);
    EXPECT_EQ(monday[0].end.minute, 0);
    EXPECT_TRUE(monday[1].alarm);
    // Channel 0 was never opened, so its Monday still begins at 1.
    EXPECT_EQ(written.channels.at(0).weekSchedule.at(1)[0].start.hour, 1) << "other channels as read";

    // Mode on the all-cameras row: every channel.
    w.emitSignal("recordChannel:4", "clicked");
    // The mode moves from 2 to 1, so the schedule rows must disappear from the item tree and not
    // just be hidden: has() finds hidden items as well.
    w.activate("recordMode", 1);
    EXPECT_FALSE(w.has("recordBeginHour:0")) << "the table only in schedule mode";
    w.emitSignal("recordSave", "clicked");
    // The spy is the one from the first save, so the second save brings the count to 2.
    ASSERT_TRUE(settle([&] { return writes.count() == 2; }));
    for (const auto &c : lastWrittenRecord().channels)
        EXPECT_EQ(c.second.recordMode, 1);
}

TEST_F(RecordPagesTest, MotionPageLoadsAfterTheWaitAndSavesGridAndChannelEdits) {
    VSDK_MotionSettings s = motionOf(4);
    // A small grid of 6 x 8 cells, so the last one is motionCell:5:7; waiting for it means that
    // the grid is there.
    s.channels[0].regionRows = 6;
    s.channels[0].regionColumns = 8;
    setMotion(s);
    UiSpy ui(fakeUi.emitted());
    PageWindow w(controller, fakeUi.emitted(), "PageAlarmMotion");
    ASSERT_TRUE(w.page) << w.errors.toStdString();
    ASSERT_TRUE(settle([&] { return w.page->property("channel").toInt() == 0; }));
    EXPECT_TRUE(w.child("motionEnabled")->property("checked").toBool());
    EXPECT_TRUE(w.child("motionPtzButton")->property("visible").toBool());
    ASSERT_TRUE(settle([&] { return w.has("motionRecord:3"); }));
    EXPECT_TRUE(w.child("motionRecord:0")->property("checked").toBool());
    // These three edits go to channel 0 through the page's own controls and are checked in the
    // written settings further down.
    w.toggle("motionRecord:2", true);
    w.activate("motionSensitivity", 5);
    w.toggle("motionEmail", true);

    w.emitSignal("motionGridButton", "clicked");
    ASSERT_TRUE(settle([&] { return w.has("motionCell:5:7"); }));
    // A real press and release at the cell's middle. Row 2, column 5 is bit 5 of mask 2, so the
    // save must hold 1 << 5 = 32 there, while mask 0 keeps the 1 it was read with.
    w.click("motionCell:2:5");
    ASSERT_TRUE(settle([&] { return w.child("motionCell:2:5")->property("on").toBool(); }));
    w.shot("alarm-motion-grid");
    // The OK button is what puts the edited grid back into the channel. The schedule below needs
    // its own.
    w.emitSignal("motionGridOk", "clicked");

    w.emitSignal("motionScheduleButton", "clicked");
    ASSERT_TRUE(settle([&] { return w.has("motionBeginHour:6"); }));
    w.spin("motionBeginHour:6", 9); // Sunday, the device's first entry
    w.emitSignal("motionScheduleOk", "clicked");
    w.shot("alarm-motion");

    // The page reads again by itself after a save. The spy starts here so that the first read of
    // the page is not counted.
    QSignalSpy reads(&controller, &SettingsController::settingsRead);
    w.emitSignal("motionSave", "clicked");
    ASSERT_TRUE(settle([&] { return writtenMotion().size() == 1 && reads.count() == 1; }));
    EXPECT_EQ(ui.waits.count(), 0) << "the page waited, not the window";
    const VSDK_ChannelMotionSettings c = writtenMotion()[0].channels[0];
    EXPECT_EQ(c.regionMasks[2], 1u << 5);
    EXPECT_EQ(c.regionMasks[0], 1u);
    EXPECT_EQ(c.sensitivity, 5);
    EXPECT_TRUE(c.sendEmailEnable);
    EXPECT_EQ(c.recordChannels[2], 1);
    EXPECT_EQ(c.schedulePeriods[0].start.hour, 9);
    // The save reads again and shows channel 0 as written.
    EXPECT_EQ(w.page->property("channel").toInt(), 0);
    EXPECT_EQ(w.page->property("sensitivity").toInt(), 5);
    // The record channels point into the list read after the save.
    ASSERT_TRUE(settle([&] { return w.has("motionRecord:3"); }));
    EXPECT_TRUE(w.child("motionRecord:2")->property("checked").toBool());
}

TEST_F(RecordPagesTest, NamesModeAndLogPagesReachTheDevice) {
    TestDevices::setSessionChannelNames({"gate", "yard"});
    {
        PageWindow w(controller, fakeUi.emitted(), "PageVideoOverlay");
        ASSERT_TRUE(w.page) << w.errors.toStdString();
        ASSERT_TRUE(settle([&] { return w.has("channelName:1"); }));
        EXPECT_EQ(w.child("channelName:0")->property("text").toString(), "gate");
        // textEdited is another signal Qt sends only for typing, so setting the text needs it sent
        // by hand for the page to take the new name.
        w.child("channelName:1")->setProperty("text", "Back yard");
        QMetaObject::invokeMethod(w.child("channelName:1"), "textEdited");
        w.shot("camera-names");
        w.emitSignal("channelNamesSave", "clicked");
        // The save may be followed by a read, so both flags have to be down before the page is
        // left.
        ASSERT_TRUE(settle([&] { return !controller.writingSettings() && !controller.readingSettings(); }));
        ASSERT_FALSE(TestDevices::writtenChannelNames().empty());
        EXPECT_EQ(TestDevices::writtenChannelNames().back().second,
                  (std::vector<std::string>{"gate", "Back yard"}));
    }
    {
        TestDevices::setOperatingModes(twoModes());
        // Set before the login below, since the script applies to logins made after it. Result 55
        // is the one that asks for a restart.
        TestDevices::scriptSessions("setOperatingModeSettings", {true, VSDK_Result{55, 0, 0}, 0});
        const VSDK_LoginId id = loginAs(7, "10.0.0.9:34567");
        controller.initDeviceSettings(id);
        UiSpy ui(fakeUi.emitted());
        PageWindow w(controller, fakeUi.emitted(), "PageOperatingModeSettings");
        ASSERT_TRUE(w.page) << w.errors.toStdString();
        // Cell 1:1 is the last of the two modes by two formats, so the headers and cells checked
        // next exist.
        ASSERT_TRUE(settle([&] { return w.has("modeCell:1:1"); }));
        EXPECT_EQ(w.child("modeHeader:0")->property("text").toString(), "1080P (IP)");
        EXPECT_EQ(w.child("modeHeader:1")->property("text").toString(), "1080N (AHD)");
        EXPECT_EQ(w.child("modeCell:0:0")->property("text").toString(), "4");
        EXPECT_EQ(w.child("modeCell:1:0")->property("text").toString(), "0");
        EXPECT_TRUE(w.child("modeRow:0")->property("checked").toBool());
        w.emitSignal("modeRow:1", "clicked");
        w.shot("operating-mode");
        w.emitSignal("modeSave", "clicked");
        ASSERT_TRUE(settle([&] { return !controller.writingSettings(); }));
        EXPECT_EQ(TestDevices::writtenOperatingModes().back().currentMode, 1);
        // The reboot threads have ended and what they posted is in: a second reboot would show.
        for (int round = 0; round < 3; ++round) {
            // One round may not be enough: an event delivered at its end can start another job.
            // Repeating the wait and the delivery gives such a job time to finish and to be
            // counted.
            controller.pageJobs().waitForDone();
            controller.waitForPageJobs();
            qtwaits::deliverPosted();
        }
        EXPECT_EQ(TestDevices::backendOf(id)->callCount("rebootDevice"), 1) << "the manager's reboot only";
        EXPECT_EQ(ui.logouts.count(), 1);
    }
    {
        setLogs({logRecord("Login", 5, "admin", "A"), logRecord("Motion", 6, "CH2", "B")});
        UiSpy ui(fakeUi.emitted());
        PageWindow w(controller, fakeUi.emitted(), "PageLogs");
        ASSERT_TRUE(w.page) << w.errors.toStdString();
        ASSERT_TRUE(settle([&] { return w.has("logRow:1"); }));
        {
            // Workers append to the queries, so the copy is taken under the lock.
            std::lock_guard<std::mutex> l(PageDevice::get().lock);
            const VSDK_LogQuery q = PageDevice::get().logQueries.back();
            // The page searches on opening, from midnight three days ago, with system entries
            // included. Day and month are both compared, since three days back may fall into the
            // month before.
            const QDate from = QDate::currentDate().addDays(-3);
            EXPECT_EQ(q.start.day, from.day());
            EXPECT_EQ(q.start.month, from.month());
            EXPECT_EQ(q.start.hour, 0);
            EXPECT_EQ(q.alarmsOnly, 0);
        }
        EXPECT_TRUE(w.child("logsSave")->property("enabled").toBool());
        EXPECT_EQ(w.child("logsFromDate")->property("text").toString(),
                  QDate::currentDate().addDays(-3).toString(QStringLiteral("dd.MM.yyyy")));
        // Dates are typed as day.month.year, the same form the field shows above, and the time as
        // hour:minute.
        w.child("logsFromDate")->setProperty("text", "01.03.2024");
        w.child("logsToDate")->setProperty("text", "02.03.2024");
        w.child("logsToTime")->setProperty("text", "23:59");
        // Leaving out the system entries is what the device knows as alarmsOnly, so 1 is expected
        // in the query.
        w.toggle("logsSkipSystem", true);
        w.emitSignal("logsSearch", "clicked");
        ASSERT_TRUE(settle([&] {
            // The lock is taken anew for each look and let go in between, so the worker can add
            // its query. Two are expected: the search on opening and this one.
            std::lock_guard<std::mutex> l(PageDevice::get().lock);
            return PageDevice::get().logQueries.size() == 2;
        }));
        {
            std::lock_guard<std::mutex> l(PageDevice::get().lock);
            const VSDK_LogQuery q = PageDevice::get().logQueries.back();
            EXPECT_EQ(q.alarmsOnly, 1);
            EXPECT_EQ(q.start.day, 1);
            EXPECT_EQ(q.end.day, 2);
            EXPECT_EQ(q.end.hour, 23);
            EXPECT_EQ(q.end.minute, 59);
        }
        QTemporaryDir dir;
        UrlCatcher opener;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
        const QString path = dir.filePath(QStringLiteral("log.csv"));
        // The chooser stands in for the file dialog, which could not be answered in an offscreen
        // run.
        controller.logsManager().setSaveFileChooser([&] { return path; });
        w.shot("logs");
        w.emitSignal("logsSave", "clicked");
        // The file is written by a job, so it is complete only after this wait; both records are
        // then expected in it.
        controller.waitForJobs();
        EXPECT_EQ(readCsv(path).size(), 2);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
}

} // namespace

#include "record_pages_test.moc"
