/*
 * Binds each page class to its message id through the CParamBase constructor and gives fixed
 * answers: "err" for queries and 0 for sets. The overrides ignore their arguments and use neither
 * the fields nor the device, so they have no call order to respect. An operation that a class does
 * not override falls back to CParamBase, which gives the same two answers.
 */
#pragma once
// Pages whose records are laid down apart from these: each is registered under its
// message id with its members, and its operations answer "err" or 0 (nothing reaches
// the device) until its records are built.
#include "params/param_base.h"

#include <map>
#include <string>

namespace zvwrapper {

// Its query takes a data string instead of a flag; Query(int) still resolves to the base class and
// answers "err".
class JsonPage : public CParamBase {
public:
    JsonPage() : CParamBase(429) {}
    std::string QueryWithData(const std::string &) override { return "err"; }
    // 0 is also what the motion and display pages return for a set that was not carried out; they
    // use 1 for done and 2 for refused.
    int Set(const std::string &) override { return 0; }

protected:
    std::string text1_, text2_;
    int32_t number1_ = 0, number2_ = 0;
};

class CSysInfBase : public CParamBase {
public:
    CSysInfBase() : CParamBase(502) {}
    std::string QueryWithData(const std::string &) override { return "err"; }
    int Set(const std::string &) override { return 0; }

protected:
    std::string text_;
    int32_t number_ = 0;
};

class SysInfHdd : public CParamBase {
public:
    SysInfHdd() : CParamBase(503) {}
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }

protected:
    // Belongs to this object, unlike the records of the motion and display pages, which live in a
    // page_state obtained from the device by message id.
    kept_records records_;
};

// Has three separate set entries; a caller of any of them gets 0, whatever data it passes.
class SysParamUSer : public CParamBase {
public:
    SysParamUSer() : CParamBase(505) {}
    std::string QueryWithData(const std::string &) override { return "err"; }
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }
    int SetType800(const std::string &) override { return 0; }
    int SetType801(const std::string &) override { return 0; }

protected:
    // Starts at -1, whereas the number_ of CSysInfBase and RecPlan starts at 0, so a test for the
    // initial value cannot be shared between them.
    int32_t number_ = -1;
    std::string text_;
    kept_records records_;
};

class NetBase : public CParamBase {
public:
    NetBase() : CParamBase(511) {}
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }

protected:
    std::string text_;
};

class NetEmail : public CParamBase {
public:
    NetEmail() : CParamBase(514) {}
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }

protected:
    std::string text_;
};

class RecConfig : public CParamBase {
public:
    RecConfig() : CParamBase(519) {}
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }

protected:
    kept_records records_;
};

class RecPlan : public CParamBase {
public:
    RecPlan() : CParamBase(520) {}
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }

protected:
    int32_t number_ = 0;
    kept_records records_;
};

class SysParamDst : public CParamBase {
public:
    SysParamDst() : CParamBase(524) {}
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }

protected:
    std::string text_;
};

// Offers three queries; the channel-settings and temporary ones take no flag.
class IPCSet : public CParamBase {
public:
    IPCSet() : CParamBase(530) {}
    std::string Query(int) override { return "err"; }
    std::string QueryChannelSettings() override { return "err"; }
    std::string QueryTemporary() override { return "err"; }
    int Set(const std::string &) override { return 0; }

protected:
    // The initializer belongs to text2_ alone; text1_ starts empty.
    std::string text1_, text2_ = "err";
    kept_records records1_, records2_;
    std::map<int, std::string> map_;
    int32_t number1_ = -1, number2_ = -1;
};

class KeyIDBoardID : public CParamBase {
public:
    KeyIDBoardID() : CParamBase(582) {}
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }
};

// Overrides only the set, so every query goes to the base class and answers "err".
class ZVPush : public CParamBase {
public:
    ZVPush() : CParamBase(596) {}
    int Set(const std::string &) override { return 0; }
};

// Overrides only the query; a set reaches CParamBase::Set and returns 0.
class RecInfo : public CParamBase {
public:
    RecInfo() : CParamBase(702) {}
    std::string Query(int) override { return "err"; }

protected:
    kept_records records_;
};

// Works per channel through QuerySub and SetSub. The whole-page Query and Set are those of the
// base class.
class LiveParam : public CParamBase {
public:
    LiveParam() : CParamBase(715) {}
    std::string QueryWithData(const std::string &) override { return "err"; }
    std::string QuerySub(int) override { return "err"; }
    int SetSub(int, const std::string &) override { return 0; }

protected:
    kept_records records_;
};

class ZVPushSubscription : public CParamBase {
public:
    ZVPushSubscription() : CParamBase(728) {}
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }
};

class VessaCloSto : public CParamBase {
public:
    VessaCloSto() : CParamBase(805) {}
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }

protected:
    kept_records records_;
    std::string text_;
};

class NewNetEmail : public CParamBase {
public:
    NewNetEmail() : CParamBase(813) {}
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }

protected:
    std::string text_;
};

// Only the one-channel operations are overridden, as in LiveParam but without a query that takes
// data.
class LiveChannelSet : public CParamBase {
public:
    LiveChannelSet() : CParamBase(820) {}
    std::string QuerySub(int) override { return "err"; }
    int SetSub(int, const std::string &) override { return 0; }
};

class FloodLight : public CParamBase {
public:
    FloodLight() : CParamBase(838) {}
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }

protected:
    kept_records records_;
};

class RecPlanIPC : public CParamBase {
public:
    // This id does not fit in 16 bits (the limit is 65535), so it must not be narrowed to a 16-bit
    // type on its way through the code.
    RecPlanIPC() : CParamBase(160825) {}
    std::string Query(int) override { return "err"; }
    int Set(const std::string &) override { return 0; }

protected:
    int32_t number_ = 0;
    kept_records records_;
};

} // namespace zvwrapper
