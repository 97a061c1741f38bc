/*
 * Runs device calls one after another on a single worker thread and hands each result back to this
 * object's thread. A job returns a function, which answered() calls there before it emits the done
 * signal. Tickets tell the latest read from older ones, and the epoch separates jobs posted before
 * stop() from later ones.
 */
#include "Settings/PageJobs.h"

PageJobs::PageJobs(QObject *parent) : QObject(parent) {
    // A single thread is what keeps the calls in the order they were posted.
    m_lane.setMaxThreadCount(1);
}

PageJobs::~PageJobs() {
    stop();
}

bool PageJobs::told(UiChannel &ui, bool ok) {
    ui.showMessageId(ok ? "devices.settings.config.write_config_success"
                        : "devices.settings.config.write_config_error");
    return ok;
}

void PageJobs::post(Kind kind, std::function<Answer()> job) {
    quint64 ticket = 0;
    if (kind == Kind::Read) {
        ticket = ++m_readTicket;
        m_readOut = true;
    } else if (kind == Kind::Write) {
        ++m_writesOut;
    }
    if (kind != Kind::Task)
        emit stateChanged();
    const quint64 epoch = m_epoch;
    m_lane.start([this, kind, epoch, ticket, job = std::move(job)] {
        const Answer apply = job();
        // Queued on this object: dropped should it be gone.
        QMetaObject::invokeMethod(
            this, [this, kind, epoch, ticket, apply] { answered(kind, epoch, ticket, apply); },
            Qt::QueuedConnection);
    });
}

void PageJobs::answered(Kind kind, quint64 epoch, quint64 ticket, const Answer &apply) {
    // stop() has already zeroed the counters; counting an older write down here would take
    // m_writesOut below zero.
    if (epoch != m_epoch)
        return;
    switch (kind) {
    case Kind::Task:
        apply();
        return;
    case Kind::Write: {
        --m_writesOut;
        const bool ok = apply();
        emit stateChanged();
        emit writeDone(ok);
        return;
    }
    case Kind::Read:
        // A later read, or the page left: nothing of this one is shown.
        if (ticket != m_readTicket)
            return;
        m_readOut = false;
        const bool ok = apply();
        emit stateChanged();
        emit readDone(ok);
        return;
    }
}

void PageJobs::leavePage() {
    // Outdates the read under way: posted with ticket 4, it no longer matches 5. Writes still
    // report.
    ++m_readTicket;
    if (!m_readOut)
        return;
    m_readOut = false;
    emit stateChanged();
}

void PageJobs::stop() {
    // Drops jobs not yet started, then waits for the running one; the new epoch silences answers
    // already queued.
    m_lane.clear();
    m_lane.waitForDone();
    ++m_epoch;
    ++m_readTicket;
    const bool busy = m_readOut || m_writesOut > 0;
    m_readOut = false;
    m_writesOut = 0;
    if (busy)
        emit stateChanged();
}
