// The person-database exports: dispatch, paging into the caller's array, codes.
#include "session_fixture.h"
#include "vsdk/backend/sdk_factory.h"

using namespace vsdk_test;

namespace {

// A family that keeps a person database of four persons.
class PersonBackend : public ScriptedBackend {
public:
    explicit PersonBackend(int type) : ScriptedBackend(type) {}
    // Ignores the paging arguments and returns all four persons whatever was asked. Any trimming
    // to the caller's array must therefore happen in the export.
    VSDK_STD_PersonList STD_getPersons(VSDK_Result *r, VSDK_STD_PersonType type, int32_t, int32_t,
                                       int) override {
        VSDK_STD_PersonList list;
        list.status = {1, 0};
        for (int i = 0; i < 4; ++i) {
            VSDK_STD_Person p;
            p.id = "p" + std::to_string(i);
            p.personType = type;
            list.persons.push_back(p);
        }
        setResult(r, 0);
        return list;
    }
    VSDK_STD_Status STD_deletePersons(VSDK_Result *r, VSDK_STD_PersonType, const VSDK_STD_Person *,
                                      uint64_t count) override {
        // Kept so that the test can see the count that arrived after the export's own checks.
        lastDeleteCount = count;
        setResult(r, 5);
        return {};
    }
    VSDK_STD_PersonCount STD_getPersonsCount(VSDK_Result *r, VSDK_STD_PersonType) override {
        setResult(r, 5);
        return {{2, 0}, 0};
    }
    // Static because the factory creates the instance and the test holds no pointer to it. It
    // starts at 99, so a 0 proves that the call came through.
    static inline uint64_t lastDeleteCount = 99;
};

class PersonExports : public SessionTest {};

TEST_F(PersonExports, UnknownLoginAndFamilyWithoutDatabase) {
    VSDK_Result r;
    VSDK_STD_Person persons[3];
    // Preset to 7 to show that a failed call sets the count to 0.
    int count = 7;
    VSDK_STD_Status s = VSDK_STD_getPersons(424242, &r, persons, &count, 1, 1, 3, 1);
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(VSDK_STD_getPersonsCount(424242, &r, 1), 0);
    EXPECT_EQ(r.code, 6);

    // The login is valid here, but its family has no person database: code 3 instead of the 6 for
    // an unknown login.
    const VSDK_LoginId id = loginAs(7);
    s = VSDK_STD_deletePerson(id, &r, VSDK_STD_Person());
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(s.code, 0);
    VSDK_STD_Attendance records[2];
    VSDK_STD_requestAttendance(id, &r, records, &count, 1, 1, 2, VSDK_DateTime(), VSDK_DateTime());
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(count, 0);
}

TEST_F(PersonExports, PageFillsOnlyWhatCame) {
    // Replaces the factory of family 6 and must come before the login that creates the backend.
    vsdk::registerSdkBackend(6, [](int type) { return std::make_unique<PersonBackend>(type); });
    const VSDK_LoginId id = loginAs(6);
    VSDK_Result r;
    VSDK_STD_Person persons[10];
    // A marker just behind the four persons delivered; a write past them would erase it.
    persons[4].id = "untouched";
    int count = 0;
    const VSDK_STD_Status s = VSDK_STD_getPersons(id, &r, persons, &count, 2, 1, 10, 1);
    EXPECT_EQ(s.code, 1);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(persons[3].id, "p3");
    EXPECT_EQ(persons[4].id, "untouched");
    // A page smaller than what came back: the caller's capacity holds.
    VSDK_STD_Person two[2];
    VSDK_STD_getPersons(id, &r, two, &count, 2, 1, 2, 1);
    EXPECT_EQ(count, 2);

    // Claims five persons but passes no array.
    VSDK_STD_deletePersons(id, &r, 2, nullptr, 5);
    EXPECT_EQ(PersonBackend::lastDeleteCount, 0u); // no array, no persons
    EXPECT_EQ(VSDK_STD_getPersonsCount(id, &r, 2), 0);
    EXPECT_EQ(r.code, 5);
    // Puts the usual test devices back, since the factory registration outlives this test.
    TestDevices::install();
}

} // namespace
