#pragma once
// The device calls of the settings pages, off the GUI thread: one at a time, in the order
// asked, so a read asked after a save sees what the save left, and a device that never
// answers holds up its own pages' calls and nothing else. Each answer is applied on the
// GUI thread: a read's only while it is the read asked last and its page is still open
// (leavePage drops it, as a new device does), a write's always, for its outcome is what
// the user asked for.
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QDebug>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

class PageJobs : public QObject {
    Q_OBJECT
public:
    explicit PageJobs(QObject *parent = nullptr);
    ~PageJobs() override;

    // work() runs on the lane; apply(its result) on the GUI thread returns whether the
    // page got what it asked, which readDone / writeDone carry.
    template <class Work, class Apply> void read(Work work, Apply apply) {
        post(Kind::Read, bind(std::move(work), std::move(apply)));
    }
    template <class Work, class Apply> void write(Work work, Apply apply) {
        post(Kind::Write, bind(std::move(work), std::move(apply)));
    }
    // In turn with the pages' calls, but no page waits for it (an upgrade's start).
    template <class Work, class Apply> void task(Work work, Apply apply) {
        post(Kind::Task, bind(std::move(work), std::move(apply)));
    }

    // The lane's side of a page's read: get(record, result) into a fresh record; null,
    // and the refusal logged under the call's name, when the device refuses.
    template <class Record, class Get> static std::shared_ptr<Record> fetch(const char *call, Get get) {
        auto record = std::make_shared<Record>();
        VSDK_Result result;
        if (get(record.get(), &result))
            return record;
        qDebug() << call << "error:" << result.code << result.subcode;
        return nullptr;
    }
    // The lane's side of a save: whether set(result) went through, a refusal logged.
    template <class Set> static bool send(const char *call, Set set) {
        VSDK_Result result;
        const bool ok = set(&result);
        if (!ok)
            qDebug() << call << "error:" << result.code << result.subcode;
        return ok;
    }

    // A save's outcome as the pages tell it: the success or the write error; returns ok.
    static bool told(UiChannel &ui, bool ok);

    // The page that asked was left: its read's answer is not applied.
    void leavePage();
    bool reading() const { return m_readOut; }
    bool writing() const { return m_writesOut > 0; }
    // Until the calls asked so far have run; their answers come with the next events.
    void waitForDone() { m_lane.waitForDone(); }
    // Drops the calls not begun and waits for the one running (the end of a run); no
    // answer is applied after it.
    void stop();

signals:
    void stateChanged();
    void readDone(bool success);
    void writeDone(bool success);

private:
    enum class Kind { Read, Write, Task };
    using Answer = std::function<bool()>;

    template <class Work, class Apply> static std::function<Answer()> bind(Work work, Apply apply) {
        return [work = std::move(work), apply = std::move(apply)]() mutable -> Answer {
            auto result = std::make_shared<decltype(work())>(work());
            return [apply, result]() mutable { return apply(*result); };
        };
    }
    void post(Kind kind, std::function<Answer()> job);
    void answered(Kind kind, quint64 epoch, quint64 ticket, const Answer &apply);

    QThreadPool m_lane;
    // GUI thread only.
    quint64 m_epoch = 0;      // bumped by stop: answers of earlier calls go
    quint64 m_readTicket = 0; // the read asked last; bumped when its page is left
    bool m_readOut = false;
    int m_writesOut = 0;
};
