// Archive export of the camera's channel and the progress callback of every export.
//
// A device export gets a result record of its own (an export ticket) that lives
// until the export ends: the VSDK layer writes a failure into it before it reports
// the end, so the end shows an error instead of the finished dialog. Tickets are
// not camera members, as an export outlives its camera; they go at the end report
// or with a successful stop.
#include "Video/FFmpegCamera.h"

#include "vsdk/api/VSDK.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#include <memory>
#include <unordered_map>

namespace {

struct ExportTicket {
    VSDK_Result result; // handed to the VSDK layer, written by its threads
    CameraServices *services = nullptr;
    uint64_t exportHandle = 0;
    bool shown = false;      // the camera has opened the wait overlay
    bool endedEarly = false; // the end came before that
};

struct ExportTickets {
    std::mutex mutex; // guards map and every ticket's fields but result
    std::unordered_map<const VSDK_Result *, std::unique_ptr<ExportTicket>> map;
};

// Never destroyed: the end of an export can be reported by a library thread that is
// joined only when its owner goes, after this file's statics at exit.
ExportTickets &tickets() {
    static ExportTickets *t = new ExportTickets;
    return *t;
}

VSDK_Result *newTicket(CameraServices *services) {
    auto ticket = std::make_unique<ExportTicket>();
    ticket->services = services;
    VSDK_Result *result = &ticket->result;
    ExportTickets &t = tickets();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.map.emplace(result, std::move(ticket));
    return result;
}

void dropTicket(const VSDK_Result *result) {
    std::unique_ptr<ExportTicket> gone;
    ExportTickets &t = tickets();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.map.find(result);
    if (it == t.map.end())
        return;
    gone = std::move(it->second);
    t.map.erase(it);
}

void dropTicketOfHandle(uint64_t handle) {
    ExportTickets &t = tickets();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto it = t.map.begin(); it != t.map.end(); ++it) {
        if (it->second->exportHandle == handle && it->second->shown) {
            t.map.erase(it);
            return;
        }
    }
}

// The percent shown last, shared by every export of the process: two exports at
// once can skip or repeat an update of each other's text.
std::atomic<uint8_t> lastPercentShown{0};

void showEnd(CameraServices &ui, bool failed) {
    if (failed)
        ui.showMessage(qtTrId("gui.elements.playback.io_error"), Dialog::Context());
    else
        ui.showDialog(QString::fromLatin1(FFmpegCamera::finishedDialog), Dialog::Context());
    ui.resumeArchivePlayback();
    ui.closeWait();
}

VSDK_DateTime minuteOf(const QDateTime &when, int second) {
    const QDate d = when.date();
    const QTime t = when.time();
    VSDK_DateTime out;
    out.year = uint16_t(d.year());
    out.month = uint8_t(d.month());
    out.day = uint8_t(d.day());
    out.hour = uint8_t(t.hour());
    out.minute = uint8_t(t.minute());
    out.second = uint8_t(second);
    return out;
}

} // namespace

void FFmpegCamera::exportArchive(QDateTime startDate, QDateTime endDate, int fileType, bool forceEncode) {
    qDebug().noquote() << Q_FUNC_INFO << startDate << endDate << fileType << forceEncode;
    VSDK_ExportInfo info;
    info.channel = uint8_t(channel.load());
    // Whole minutes: from second 0 of the first to second 59 of the last.
    info.start = minuteOf(startDate, 0);
    info.end = minuteOf(endDate, 59);
    info.recordType = 1;
    info.resultRecord = newTicket(services);
    info.callback = &FFmpegCamera::archiveDownloadCallback;
    info.directory = savedPath.toUtf8().toStdString();
    info.format = fileType == 0 ? 2 : fileType == 1 ? 4 : 0;
    info.reencode = forceEncode ? 1 : 0;
    QDir().mkpath(savedPath);

    VSDK_Result result;
    if (!VSDK_archiveVideoStartExport(loginId, &info, &result)) {
        qDebug() << "VSDK_archiveVideoStartExport() error:" << result.code << result.subcode;
        dropTicket(info.resultRecord); // the layer keeps nothing of a failed start
        services->showMessage(qtTrId("gui.elements.playback.download_error"), Dialog::Context());
        exportHandle = 0;
        return;
    }
    // The overlay opens before the ticket says so: an end reported after that closes it
    // itself, an end reported before is left to this thread, so the overlay never opens
    // after its end was shown (and then stays over the window).
    services->showWait(qtTrId("gui.elements.playback.download_stages.downloading") + QStringLiteral(" 0%"),
                       Dialog::Context(Dialog::ContextId::Downloading, QVariant()), QStringLiteral("white"),
                       true);
    bool endedEarly = false;
    bool failed = false;
    {
        ExportTickets &t = tickets();
        std::lock_guard<std::mutex> lock(t.mutex);
        const auto it = t.map.find(info.resultRecord);
        if (it != t.map.end()) {
            ExportTicket &ticket = *it->second;
            ticket.exportHandle = info.exportHandle;
            ticket.shown = true;
            endedEarly = ticket.endedEarly;
            // The layer writes the result before the end's callback, which set endedEarly
            // under this lock: before that end the record may still be being written.
            failed = endedEarly && ticket.result.code != 0;
            if (endedEarly)
                t.map.erase(it);
        }
    }
    exportHandle = info.exportHandle;
    if (endedEarly)
        showEnd(*services, failed);
}

void FFmpegCamera::archiveDownloadCallback(VSDK_ArchiveExportStage stage, uchar percent, VSDK_Result *result,
                                           long part, long partCount) {
    CameraServices *ui = &CameraServices::mainController();
    bool failed = false;
    bool deferEnd = false;
    bool ticketed = false;
    bool overlayOpen = true;
    {
        ExportTickets &t = tickets();
        std::lock_guard<std::mutex> lock(t.mutex);
        const auto it = t.map.find(result);
        if (it != t.map.end()) {
            ticketed = true;
            ExportTicket &ticket = *it->second;
            ui = ticket.services;
            failed = ticket.result.code != 0;
            overlayOpen = ticket.shown;
            if (stage == VSDK_EXPORT_FINISHED) {
                if (ticket.shown) {
                    t.map.erase(it);
                } else {
                    ticket.endedEarly = true;
                    deferEnd = true;
                }
            }
        }
    }
    if (!ticketed)
        failed = result && result->code != 0;

    QString label;
    switch (stage) {
    case VSDK_EXPORT_DOWNLOADING:
        label = qtTrId("gui.elements.playback.download_stages.downloading");
        break;
    case VSDK_EXPORT_CONVERTING:
        label = qtTrId("gui.elements.playback.download_stages.converting");
        break;
    case VSDK_EXPORT_FINISHED:
        label = qtTrId("gui.elements.playback.download_stages.finished");
        break;
    default:
        break;
    }
    // Before the camera has opened the overlay a text would only be overwritten by its first one.
    if (overlayOpen && !(percent == lastPercentShown.load() && percent != 0)) {
        lastPercentShown = percent;
        qDebug() << "archive progress " << percent;
        if (partCount > 1)
            label = QString::number(part) + QLatin1Char('/') + QString::number(partCount) + QLatin1Char(' ') +
                    label;
        ui->setWaitMessage(percent == 0 ? label
                                        : label + QStringLiteral(" (") + QString::number(percent) +
                                              QStringLiteral("%)"));
    }
    if (stage == VSDK_EXPORT_FINISHED && !deferEnd)
        showEnd(*ui, failed);
}

void FFmpegCamera::stopExport() {
    const uint64_t handle = exportHandle.exchange(0);
    if (handle == 0)
        return;
    VSDK_Result result;
    if (VSDK_archiveVideoStopExport(loginId, handle, &result))
        dropTicketOfHandle(handle); // stopped: the layer no longer writes its result
    else
        qDebug() << "Error while export stop";
}
