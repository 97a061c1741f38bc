#pragma once
// A face terminal as a device family: a login is taken as it comes; the
// person-database slots are the person database client bound to that login, as the
// Optrinet family's backend has them, without a device behind the login. Used by the
// person page's controller tests.
#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/persondb/PersonDbClient.h"

#include <memory>
#include <string>

class FaceTerminal : public BaseSdkInterface {
public:
    explicit FaceTerminal(PersonDbSettings settings = PersonDbSettings()) : settings(settings) {}

    bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) override {
        client = std::make_unique<PersonDbClient>(info, settings);
        // A camera of one channel, as the client connects it.
        deviceInfo.kind = 2;
        deviceInfo.kindName = "IP Camera";
        deviceInfo.versionText = "U.4.B.face-terminal";
        deviceInfo.channelCount = 1;
        deviceInfo.analogChannelCount = 1;
        setResult(result, 0);
        return true;
    }
    // The person database (14) and nothing else.
    bool getSupported(int capability, VSDK_Result *result) override {
        setResult(result, 0);
        return capability == 14;
    }
    bool checkUserAccess(int, VSDK_Result *result) override {
        setResult(result, 0);
        return true;
    }
    bool doLiveVideoStop(VSDK_LivePlayInfoInternal *, VSDK_Result *result) override {
        return refused(result);
    }
    bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *, VSDK_Result *result) override {
        return refused(result);
    }
    bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *, VSDK_Result *result) override {
        return refused(result);
    }

    VSDK_STD_PersonList STD_getPersons(VSDK_Result *r, VSDK_STD_PersonType type, int32_t page, int32_t size,
                                       int photo) override {
        VSDK_STD_PersonList list = client->getPersons(type, page, size, photo);
        answer(r, list.status);
        return list;
    }
    VSDK_STD_Status STD_addPerson(VSDK_Result *r, VSDK_STD_Person person, std::string photo) override {
        return answer(r, client->addPerson(std::move(person), std::move(photo)));
    }
    VSDK_STD_Status STD_editPerson(VSDK_Result *r, VSDK_STD_Person person, std::string photo) override {
        return answer(r, client->editPerson(std::move(person), std::move(photo)));
    }
    VSDK_STD_Status STD_deletePerson(VSDK_Result *r, VSDK_STD_Person person) override {
        return answer(r, client->deletePerson(std::move(person)));
    }
    VSDK_STD_Status STD_deletePersons(VSDK_Result *r, VSDK_STD_PersonType type,
                                      const VSDK_STD_Person *persons, uint64_t count) override {
        return answer(r, client->deletePersons(type, persons, count));
    }
    VSDK_STD_PersonCount STD_getPersonsCount(VSDK_Result *r, VSDK_STD_PersonType type) override {
        VSDK_STD_PersonCount count = client->getPersonsCount(type);
        answer(r, count.status);
        return count;
    }

private:
    static bool refused(VSDK_Result *result) {
        setResult(result, 3);
        return false;
    }
    static VSDK_STD_Status answer(VSDK_Result *r, VSDK_STD_Status s) {
        setResult(r, s.code == 1 ? 0 : 5);
        return s;
    }
    PersonDbSettings settings;
    std::unique_ptr<PersonDbClient> client;
};
