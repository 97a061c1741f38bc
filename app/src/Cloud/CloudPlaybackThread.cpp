/*
 * Feeds the shared pipeline from a list of recorded fragments. findFragment ends any earlier play,
 * picks the first fragment and the seconds to skip, and starts three threads; run then turns list
 * entries into local files and queues one task for each, and retranslate_file opens each file and
 * sends its packets through the pass. A seek is a full stop followed by a new findFragment on the
 * same list.
 */
#include "Cloud/CloudPlaybackThread.h"

#include "Cloud/ApiInteraction.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
}

namespace Cloud {

CloudPlaybackThread::CloudPlaybackThread(std::vector<CloudVideoFragment> list,
                                         const VSDK_CLOUD_PlayInfo &info)
    : CloudPlaybackPipeline(info), fragments(std::move(list)), cacheDir(info.cacheDir) {}

// The stop has to happen here: the threads use runThread, the fragment list and this class's
// retranslate_file, which are gone by the time the base destructor runs.
CloudPlaybackThread::~CloudPlaybackThread() {
    stopAll();
}

// Needs the list in ascending order of videoDate, as the scan ends at the first later fragment.
// With 600000 ms fragments at 10:00:00 and 10:10:00, a start of 10:12:30 leaves later at 2, so
// index 1 and offset 150, within 600 seconds.
CloudPlaybackThread::Choice
CloudPlaybackThread::chooseFragment(const std::vector<CloudVideoFragment> &fragments,
                                    const std::string &startDateTime) {
    Choice choice;
    size_t later = 0;
    while (later < fragments.size() && !vsdk::isEarlierDateTime(startDateTime, fragments[later].videoDate))
        ++later;
    choice.index = later > 0 ? static_cast<int32_t>(later - 1) : 0;
    if (fragments.empty())
        return choice;
    const CloudVideoFragment &chosen = fragments[static_cast<size_t>(choice.index)];
    const int offset = vsdk::timeOfDaySeconds(startDateTime) - vsdk::timeOfDaySeconds(chosen.videoDate);
    choice.startTime = offset < 0 || offset > chosen.duration / 1000 ? 0 : offset;
    return choice;
}

void CloudPlaybackThread::findFragment(const std::string &startDateTime) {
    stopAll(); // a play still running would leave its threads joinable
    const Choice choice = chooseFragment(fragments, startDateTime);
    if (!fragments.empty()) {
        m_start_time = choice.startTime;
        vsdk::vsdkLog("CloudPlaybackThread index " + std::to_string(choice.index) +
                      " start_time = " + startDateTime +
                      " video_date = " + fragments[static_cast<size_t>(choice.index)].videoDate +
                      " m_start_time = " + std::to_string(m_start_time));
    }
    // The index and the skip are set before the threads that read them exist. With an empty list
    // run ends at once, while the other two threads wait for stopAll.
    beginPlay();
    currentIndex = choice.index;
    renderThread = std::thread([this] { render(); });
    runThread = std::thread([this] { run(); });
    videoThread = std::thread([this] { video_thread(); });
}

// The play is stopped before the checks, so a seek that returns early leaves the player stopped.
// The numbers are not padded: 9, 5, 0 becomes "T9:5:0".
void CloudPlaybackThread::seek(int hour, int minute, int second) {
    stopAll();
    // The day of the play: the second fragment's (the first may begin the day
    // before), or the only one's.
    if (fragments.empty())
        return;
    const CloudVideoFragment &dayOf = fragments.size() > 1 ? fragments[1] : fragments[0];
    const std::vector<std::string> parts = vsdk::splitString(dayOf.videoDate, "T");
    if (parts.size() != 2)
        return;
    findFragment(parts[0] + "T" + std::to_string(hour) + ":" + std::to_string(minute) + ":" +
                 std::to_string(second));
}

// A repeated call returns at haltPlay, so the destructor may follow an explicit stop. run tests
// running between fragments, so its join lasts until a getFile under way returns.
void CloudPlaybackThread::stopAll() {
    if (!haltPlay())
        return;
    joinThread(runThread);
    joinThread(renderThread);
    joinThread(videoThread);
    vsdk::vsdkLog("CloudPlaybackThread[THREADS] all stopped");
}

bool CloudPlaybackThread::onOwnThread() const {
    return CloudPlaybackPipeline::onOwnThread() || std::this_thread::get_id() == runThread.get_id();
}

std::string CloudPlaybackThread::getFile(int32_t index) {
    vsdk::vsdkLog("CloudPlaybackThread getFile(" + std::to_string(index) + ")");
    if (index < 0 || static_cast<size_t>(index) >= fragments.size())
        return {};
    const std::string &url = fragments[static_cast<size_t>(index)].videoUrl;
    // Only a whole download ever lands on this path, so what is there can be reused.
    const std::string path = ApiInteraction::downloadPath(url, cacheDir);
    std::error_code ec;
    // With the error code, a failing file system query counts as "not there" and leads to a
    // download instead of an exception.
    if (!path.empty() && std::filesystem::is_regular_file(path, ec))
        return path;
    ApiInteraction interaction;
    return interaction.getFile(url, cacheDir);
}

void CloudPlaybackThread::run() {
    while (true) {
        if (static_cast<size_t>(currentIndex) >= fragments.size() || !running.load())
            break;
        const int32_t index = currentIndex;
        const std::string path = getFile(index);
        // Advanced before the result is checked, so a failed fragment is passed over, not tried
        // again.
        ++currentIndex;
        if (path.empty()) {
            vsdk::vsdkLog("CloudPlaybackThread getFile(" + std::to_string(index) +
                          ") failed, fragment skipped");
            continue;
        }
        addTask({path, fragments[static_cast<size_t>(index)].videoDate});
        // The wait comes after adding: a fourth waiting task exceeds the limit of 3 and holds the
        // next download until render takes one.
        if (!waitForTaskRoom(taskLimit))
            break;
    }
    vsdk::vsdkLog("CloudPlaybackThread[THREADS] run() thread stopped");
}

void CloudPlaybackThread::retranslate_file(const std::string &source, const std::string &date) {
    vsdk::vsdkLog("CloudPlaybackThread::retranslate_file " + source + " date = " + date);
    AVFormatContext *input = nullptr;
    // A local path: "file:" keeps a name with a ':' from being read as another protocol.
    const std::string url = "file:" + source;
    if (avformat_open_input(&input, url.c_str(), nullptr, nullptr) < 0) {
        vsdk::vsdkLog("CloudPlaybackThread ffmpeg: Unable to open input file\n");
        // FFmpeg frees the context itself when opening fails, so there is nothing to close; render
        // goes on to the next task.
        return;
    }
    PassOptions options;
    options.date = date;
    options.datesFollowPts = true;
    options.startSeconds = m_start_time;
    options.name = "CloudPlaybackThread";
    // Only the first file after findFragment is offset.
    m_start_time = 0;
    const PassOutcome outcome = runPass(input, options, *this);
    // The input is opened and closed in this method, whatever the outcome of the pass.
    avformat_close_input(&input);
    if (outcome == PassOutcome::Played)
        vsdk::vsdkLog("CloudPlaybackThread::retranslate_file end");
}

} // namespace Cloud
