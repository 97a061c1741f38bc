// CSyncPlay: stream instances played against one clock. Members report the time of
// their next picture; the clock item shows the member whose picture is earliest, spaced
// by the differences of those times, keeps the others redrawn and blanks those far off.
#include "instance/group_talk.h"

#include "core/timer_queue.h"
#include "core/work_pool.h"
#include "instance/stream_play.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace zvplay;

namespace {
// The static_casts to CNetStreamPlay below rest on this answer, so a type may be listed here only
// if its class is CNetStreamPlay or derives from it; for another class the cast would be
// undefined.
bool isStreamType(int type) {
    return type == ZVPLAY_LOCAL_FILE || type == ZVPLAY_NET_FILE || type == ZVPLAY_NET_STREAM ||
           type == ZVPLAY_DECODE || type == ZVPLAY_LOCAL_FILE_THUMBNAIL;
}

// In microseconds to match the picture times, but it moves in whole milliseconds: 1234 ms gives
// 1234000.
uint64_t nowUs() {
    return PlayTimerQueue::nowMs() * 1000;
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The largest 64-bit value, so a member that holds it can't win the search for the smallest time.
constexpr uint64_t kNone = ~uint64_t(0);
} // namespace

// StopPlay comes first and waits for the clock, which still uses this object. Then the members'
// back pointers are cleared, so a member destroyed later doesn't call into a group that is gone.
CSyncPlay::~CSyncPlay() {
    StopPlay();
    std::lock_guard<std::mutex> lock(mutex_);
    for (CNetStreamPlay *m : members_) {
        std::lock_guard<std::mutex> memberLock(m->instanceLock());
        m->syncSide().group = nullptr;
    }
    members_.clear();
}

int CSyncPlay::SetCallbackMessage(ZVPlayWindow window, int message, void *user) {
    messages_.setWindow(window, message, user);
    return 0;
}

int CSyncPlay::SetCallbackMessageEx(ZVPlayMessageCallback callback, void *user) {
    messages_.setCallback(callback, user);
    return 0;
}

int CSyncPlay::AddSyncPlayInstance(CPlayInstance *member) {
    // Only stream instances report picture times; the clock waits on at most 64 of them.
    if (!member || !isStreamType(member->type()))
        return -1;
    auto *m = static_cast<CNetStreamPlay *>(member);
    std::lock_guard<std::mutex> lock(mutex_);
    const bool known = std::find(members_.begin(), members_.end(), m) != members_.end() ||
                       std::find(pendingAdds_.begin(), pendingAdds_.end(), m) != pendingAdds_.end();
    if (known)
        return 0;
    // Waiting members use up places too: with 60 in the group and 4 pending, the next one is
    // refused.
    if (members_.size() + pendingAdds_.size() >= kMaxMembers)
        return -1;
    {
        std::lock_guard<std::mutex> memberLock(m->instanceLock());
        if (m->syncSide().group && m->syncSide().group != this)
            return -1; // one group at a time
    }
    // While the clock runs it works on its own entries, so a new member waits in the list until
    // clockLoop takes it in at the start of a round and starts it there.
    if (playing_) {
        pendingAdds_.push_back(m);
    } else {
        members_.push_back(m);
        std::lock_guard<std::mutex> memberLock(m->instanceLock());
        m->syncSide().group = this;
    }
    return 0;
}

int CSyncPlay::DelSyncPlayInstance(CPlayInstance *member) {
    if (!member)
        return -1;
    if (!isStreamType(member->type()))
        return 0; // never a member
    auto *m = static_cast<CNetStreamPlay *>(member);
    bool black = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find(members_.begin(), members_.end(), m);
        if (!playing_) {
            if (it != members_.end()) {
                members_.erase(it);
                black = true;
            }
        } else if (it != members_.end() &&
                   std::find(pendingRemoves_.begin(), pendingRemoves_.end(), m) == pendingRemoves_.end()) {
            // Only noted here; the clock drops the member at the start of a later round, so that
            // members_ and its own entries change together.
            pendingRemoves_.push_back(m);
            // The end marker sets its report event, so the clock gets past its wait. Given
            // without telling anything: no caller's callback runs under the group lock.
            m->giveEndMarker();
            m->syncSide().reportEvent.set();
        }
    }
    if (black) {
        m->leaveGroup();
        m->drawBlack();
    }
    return 0;
}

void LeaveSyncGroup(CPlayInstance *play) {
    if (!play || !isStreamType(play->type()))
        return;
    auto *m = static_cast<CNetStreamPlay *>(play);
    CSyncPlay *group;
    {
        // Only the pointer is read under the member's lock, which is released before forgetMember
        // takes the group lock. Holding it on would reverse the lock order and could deadlock with
        // the clock.
        std::lock_guard<std::mutex> lock(m->instanceLock());
        group = m->syncSide().group;
    }
    if (group)
        group->forgetMember(m);
}

void CSyncPlay::forgetMember(CNetStreamPlay *member) {
    const bool wasPlaying = playing_.exchange(false);
    if (wasPlaying) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (CNetStreamPlay *m : members_)
                m->syncSide().reportEvent.set();
        }
        // Waited for without mutex_, because the clock may need that lock to reach its end. After
        // this no clock round can still use the member's pointer, so it can leave the lists.
        stoppedEvent_.wait();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto *list : {&members_, &pendingAdds_, &pendingRemoves_})
        list->erase(std::remove(list->begin(), list->end(), member), list->end());
    {
        std::lock_guard<std::mutex> memberLock(member->instanceLock());
        member->syncSide().group = nullptr;
    }
    if (wasPlaying && !members_.empty()) {
        playing_ = true;
        stoppedEvent_.reset();
        if (!WorkPool::instance().queue(&CSyncPlay::clockItem, this))
            playing_ = false;
    }
}

int CSyncPlay::StartPlay() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playing_)
        return 0;
    if (members_.empty())
        return -1;
    playing_ = true;
    lastMessage_ = -1;
    for (CNetStreamPlay *m : members_) {
        m->syncSide().reportEvent.reset();
        m->StartPlay();
    }
    // A set left over from an earlier run would let the next StopPlay return while the clock still
    // runs, so it is cleared before the item is queued.
    stoppedEvent_.reset();
    if (!WorkPool::instance().queue(&CSyncPlay::clockItem, this)) {
        playing_ = false;
        for (CNetStreamPlay *m : members_)
            m->StopPlay();
        return -1;
    }
    return 0;
}

int CSyncPlay::StopPlay() {
    if (!playing_.exchange(false))
        return 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Wakes the clock if it waits for a member's report; it then finds playing_ false and
        // leaves its loop.
        for (CNetStreamPlay *m : members_)
            m->syncSide().reportEvent.set();
    }
    stoppedEvent_.wait();
    std::vector<CNetStreamPlay *> members;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        members = members_;
        lastMessage_ = -1;
    }
    for (CNetStreamPlay *m : members)
        m->StopPlay();
    mode_ = 1;
    playedTime_ = 0;
    return 0;
}

int CSyncPlay::SetPlayMode(int mode, int extra) {
    // Mode 48 is passed on to the members even when it is already set; another repeated mode is
    // dropped. Nothing is stored while the group is stopped, though the answer is still 0.
    if (!playing_ || (mode == mode_ && mode != 48))
        return 0;
    mode_ = mode;
    std::vector<CNetStreamPlay *> members;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        members = members_;
    }
    for (CNetStreamPlay *m : members)
        m->SetPlayMode(mode, extra);
    return 0;
}

int CSyncPlay::GetPlayMode() {
    return mode_;
}

int64_t CSyncPlay::GetCurPlayedTime() {
    return int64_t(playedTime_.load());
}

void CSyncPlay::clockItem(void *self) {
    static_cast<CSyncPlay *>(self)->clockLoop();
}

// One round takes in pending changes, waits for the reports, chooses a member, claims its display,
// sleeps until its time and queues the picture, then looks after the others. Each way out of the
// loop ends at the set of stoppedEvent_, on which StopPlay and forgetMember wait.
void CSyncPlay::clockLoop() {
    struct Entry {
        CNetStreamPlay *member;
        bool lastKey = false;
        uint64_t lastDispatchUs = 0;
        uint64_t nextTime = kNone;
        bool nextIsKey = false;
    };
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (CNetStreamPlay *m : members_)
            entries.push_back(Entry{m});
    }
    platform::AutoResetEvent sleeper;
    const auto sleepOn = [&](uint64_t ms) { sleeper.wait(uint32_t(ms)); };
    uint64_t baseUs = 0, lastChosenTime = 0;
    size_t lastChosen = 0;
    while (playing_) {
        std::vector<CNetStreamPlay *> removed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Checked again under the lock. StopPlay clears playing_ before it takes this lock to
            // set the events, so either the stop is seen here, or StopPlay finds the members added
            // below already in members_ and wakes them too. Without this the clock could wait for
            // good on a new member.
            if (!playing_)
                break;
            for (CNetStreamPlay *r : pendingRemoves_) {
                entries.erase(std::remove_if(entries.begin(), entries.end(),
                                             [r](const Entry &e) { return e.member == r; }),
                              entries.end());
                members_.erase(std::remove(members_.begin(), members_.end(), r), members_.end());
                pendingAdds_.erase(std::remove(pendingAdds_.begin(), pendingAdds_.end(), r),
                                   pendingAdds_.end());
                removed.push_back(r);
            }
            pendingRemoves_.clear();
            for (CNetStreamPlay *a : pendingAdds_) {
                {
                    std::lock_guard<std::mutex> memberLock(a->instanceLock());
                    a->syncSide().group = this;
                    a->syncSide().reportEvent.reset();
                }
                a->SetPlayMode(mode_, 0);
                a->StartPlay();
                entries.push_back(Entry{a});
                members_.push_back(a);
            }
            pendingAdds_.clear();
        }
        for (CNetStreamPlay *r : removed) {
            // The caller's message callback may run from here, so the group lock has been released
            // first.
            r->leaveGroup();
            r->sendInstanceMessage(ZVPLAY_MSG_LEFT_SYNC_GROUP);
        }
        // Every member has reported its next picture.
        for (Entry &e : entries)
            e.member->syncSide().reportEvent.wait();
        if (!playing_)
            break;
        // Paused: the members are redrawn, the far ones black.
        if (mode_ == 3) {
            while (playing_ && mode_ == 3) {
                for (Entry &e : entries) {
                    std::lock_guard<std::mutex> lock(e.member->instanceLock());
                    if (e.member->displayRunning() || !e.member->playing())
                        continue;
                    const uint64_t t = e.member->syncSide().nextTime;
                    // Taken as a distance, since either time may be the larger and the subtraction
                    // is unsigned. With lastChosenTime at 50000000, members at 62000000 and
                    // 38000000 are both 12 s apart and drawn black; one at 55000000 is not.
                    const uint64_t apart = t > lastChosenTime ? t - lastChosenTime : lastChosenTime - t;
                    e.member->setDisplayRunning(true);
                    e.member->queueGroupRedraw(apart >= 10000000);
                }
                sleepOn(40);
            }
            // The base moves to the present, so the time spent paused doesn't count as lateness.
            baseUs = nowUs();
            if (!playing_)
                break;
        }
        // Choose the earliest next picture; on equal times the first member.
        size_t chosen = 0;
        uint64_t smallest = kNone;
        for (size_t i = 0; i < entries.size(); ++i) {
            std::lock_guard<std::mutex> lock(entries[i].member->instanceLock());
            entries[i].nextTime = entries[i].member->syncSide().nextTime;
            entries[i].nextIsKey = entries[i].member->syncSide().nextIsKey;
            if (entries[i].nextTime < smallest) {
                smallest = entries[i].nextTime;
                chosen = i;
            }
        }
        const int mode = mode_;
        if (mode == 48 && !entries.empty()) {
            sleepMs(3);
            chosen = (lastChosen + 1) % entries.size();
        }
        if (entries.empty() || smallest == kNone) {
            bool send = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Sent once per run: lastMessage_ stays 11 until StartPlay or StopPlay sets it to
                // -1. The message itself goes out after the lock is released, since it can call
                // the caller's code.
                send = lastMessage_ != 11;
                lastMessage_ = 11;
            }
            if (send)
                sendMessage(ZVPLAY_MSG_PLAY_END);
            sleepOn(40);
            continue;
        }
        Entry &c = entries[chosen];
        // Cleared before the display is queued, so the report that follows isn't lost. If this
        // wipes out the set made by a stop, playing_ is already false and is checked before the
        // next wait.
        c.member->syncSide().reportEvent.reset();
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(c.member->instanceLock());
                if (!c.member->displayRunning()) {
                    c.member->setDisplayRunning(true);
                    break;
                }
            }
            if (!playing_)
                break;
            sleepMs(3);
        }
        if (!playing_) {
            std::lock_guard<std::mutex> lock(c.member->instanceLock());
            c.member->setDisplayRunning(false);
            break;
        }
        // Time the picture by the difference of the picture times.
        const uint64_t now = nowUs();
        const uint64_t l = smallest, m = playedTime_;
        const uint64_t since = now > baseUs ? now - baseUs : baseUs - now;
        // The first picture of a run, or one that finds the base 2 s or more off the real time,
        // isn't timed: it goes out at once and the base starts afresh from now.
        if (baseUs != 0 && since < 2000000) {
            const uint64_t limit = (c.nextIsKey && c.lastKey) ? 20000000 : 1200000;
            c.lastKey = c.nextIsKey;
            // A picture time behind the last one wraps round to a huge value and so fails the
            // limit test too. A step from 5000000 to 5040000 gives 40000 and passes; a step of 3 s
            // passes only if this member's last timed picture and this one are both key, and
            // otherwise becomes 40 ms.
            uint64_t t = l - m;
            if (t > limit)
                t = 40000;
            // Modes 4 to 7 stretch the wait 2 to 16 times, and 16 to 19 shorten it by the same
            // factors: a step of 40000 becomes 160000 in mode 5 and 10000 in mode 17.
            switch (mode) {
            case 4:
                t *= 2;
                break;
            case 5:
                t *= 4;
                break;
            case 6:
                t *= 8;
                break;
            case 7:
                t *= 16;
                break;
            case 16:
                t /= 2;
                break;
            case 17:
                t /= 4;
                break;
            case 18:
                t /= 8;
                break;
            case 19:
                t /= 16;
                break;
            default:
                break;
            }
            baseUs += t;
            playedTime_ = l;
            // Read as signed, a base behind now is negative, so a late picture goes out without a
            // sleep. A base 30500 ahead sleeps 30 ms; a lead of 3 ms or less isn't waited for.
            if (int64_t(baseUs - now) > 3000)
                sleepOn((baseUs - now) / 1000);
        } else {
            baseUs = now;
            playedTime_ = l;
        }
        c.lastDispatchUs = baseUs;
        {
            std::lock_guard<std::mutex> lock(c.member->instanceLock());
            c.member->queueGroupDisplay();
        }
        lastChosen = chosen;
        lastChosenTime = l;
        // Keep the others alive: redrawn, or black when far from the clock.
        for (Entry &e : entries) {
            std::lock_guard<std::mutex> lock(e.member->instanceLock());
            if (baseUs - e.lastDispatchUs <= 200000 || e.member->displayRunning())
                continue;
            e.lastDispatchUs = baseUs;
            e.member->setDisplayRunning(true);
            // This can't wrap, as l is the smallest of the times copied in this round. A member at
            // kNone comes out far off and turns black.
            e.member->queueGroupRedraw(e.nextTime - l > 10000000);
        }
    }
    // The last touch of the object: a waiting StopPlay may go on as soon as this is set, and the
    // group may then be destroyed.
    stoppedEvent_.set();
}
