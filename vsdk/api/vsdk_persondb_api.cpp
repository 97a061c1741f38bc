// Person databases of face terminals: each export hands its arguments to one
// backend slot and copies what comes back into the caller's storage.
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/api/result_guard.h"

#include <algorithm>

using vsdk::exportCall;
using vsdk::ResultGuard;

namespace {

// Lock, guard, lookup, slot; an unknown login answers code 6 and the fallback.
template <class T, class Body>
T personCall(VSDK_LoginId loginId, VSDK_Result *result, T fallback, Body &&body) {
    // T follows from the fallback: VSDK_STD_Status for the calls that answer a status, int32_t for
    // the count. The same fallback serves exportCall and the unknown login.
    return exportCall(result, fallback, [&] {
        SdkIntegrator &integrator = SdkIntegrator::instance();
        std::unique_lock<std::mutex> lock = integrator.lockApi();
        // Built after the lock, so it is destroyed while the mutex is still held.
        ResultGuard guard(result);
        BaseSdkInterface *backend = integrator.findBackend(loginId);
        if (!backend) {
            guard.local().code = VSDK_ERR_INVALID_LOGIN_ID;
            return fallback;
        }
        // Copying into the caller's storage happens inside the body, and so still under the API
        // mutex.
        return body(*backend, guard.ptr());
    });
}

// Copies at most pageSize records into the caller's array.
template <class Record>
void copyPage(const std::vector<Record> &from, Record *to, int *count, int32_t pageSize) {
    // Clamping a negative pageSize to 0 comes before the cast, because -1 as size_t would be huge
    // and the whole list would be copied. With 30 records and pageSize 20, n is 20; with 5 records
    // it is 5. A null array gives 0.
    const size_t n =
        to ? std::min<size_t>(from.size(), static_cast<size_t>(std::max<int32_t>(pageSize, 0))) : 0;
    for (size_t i = 0; i < n; ++i)
        to[i] = from[i];
    // Reports how many records were written, not how many the backend returned, so a null array
    // yields 0 even when records came back.
    if (count)
        *count = static_cast<int>(n);
}

} // namespace

VSDK_API VSDK_STD_Status VSDK_STD_getPersons(VSDK_LoginId loginId, VSDK_Result *result,
                                             VSDK_STD_Person *persons, int *count, VSDK_STD_PersonType type,
                                             int32_t page, int32_t pageSize, int getPhoto) {
    // Cleared before the login is looked up, because copyPage does not run when the lookup fails
    // and the caller would otherwise read an old number.
    if (count)
        *count = 0;
    return personCall(loginId, result, VSDK_STD_Status{}, [&](BaseSdkInterface &b, VSDK_Result *r) {
        const VSDK_STD_PersonList list = b.STD_getPersons(r, type, page, pageSize, getPhoto);
        // The array must have room for pageSize records; that is the only bound applied. The page
        // number is used by the backend alone.
        copyPage(list.persons, persons, count, pageSize);
        return list.status;
    });
}

VSDK_API VSDK_STD_Status VSDK_STD_addPerson(VSDK_LoginId loginId, VSDK_Result *result, VSDK_STD_Person person,
                                            std::string photo) {
    // person and photo are the function's own copies, and they outlive the slot call that captures
    // them by reference.
    return personCall(loginId, result, VSDK_STD_Status{},
                      [&](BaseSdkInterface &b, VSDK_Result *r) { return b.STD_addPerson(r, person, photo); });
}

VSDK_API VSDK_STD_Status VSDK_STD_editPerson(VSDK_LoginId loginId, VSDK_Result *result,
                                             VSDK_STD_Person person, std::string photo) {
    // Takes the same arguments as VSDK_STD_addPerson; how the person to change is found is up to
    // the slot.
    return personCall(loginId, result, VSDK_STD_Status{}, [&](BaseSdkInterface &b, VSDK_Result *r) {
        return b.STD_editPerson(r, person, photo);
    });
}

VSDK_API VSDK_STD_Status VSDK_STD_deletePerson(VSDK_LoginId loginId, VSDK_Result *result,
                                               VSDK_STD_Person person) {
    return personCall(loginId, result, VSDK_STD_Status{},
                      [&](BaseSdkInterface &b, VSDK_Result *r) { return b.STD_deletePerson(r, person); });
}

VSDK_API VSDK_STD_Status VSDK_STD_deletePersons(VSDK_LoginId loginId, VSDK_Result *result,
                                                VSDK_STD_PersonType type, const VSDK_STD_Person *persons,
                                                uint64_t count) {
    // A null array forces the count to 0, so the slot never receives a length without data. It is
    // still called, and its status is returned.
    return personCall(loginId, result, VSDK_STD_Status{}, [&](BaseSdkInterface &b, VSDK_Result *r) {
        return b.STD_deletePersons(r, type, persons, persons ? count : 0);
    });
}

VSDK_API int32_t VSDK_STD_getPersonsCount(VSDK_LoginId loginId, VSDK_Result *result,
                                          VSDK_STD_PersonType type) {
    // Only the number is returned and the status in the reply is dropped. A 0 can therefore mean
    // an empty database or an unknown login; the code in the result record separates the two.
    return personCall(loginId, result, int32_t{0}, [&](BaseSdkInterface &b, VSDK_Result *r) {
        return b.STD_getPersonsCount(r, type).count;
    });
}

VSDK_API VSDK_STD_Status VSDK_STD_requestAttendance(VSDK_LoginId loginId, VSDK_Result *result,
                                                    VSDK_STD_Attendance *records, int *count,
                                                    VSDK_STD_PersonType type, int32_t page, int32_t pageSize,
                                                    VSDK_DateTime begin, VSDK_DateTime end) {
    if (count)
        *count = 0;
    return personCall(loginId, result, VSDK_STD_Status{}, [&](BaseSdkInterface &b, VSDK_Result *r) {
        // begin and end are by-value parameters, so the slot gets pointers to local copies and
        // cannot alter the caller's times. They stay valid only until this call returns.
        const VSDK_STD_AttendanceList list = b.STD_requestAttendance(r, type, page, pageSize, &begin, &end);
        copyPage(list.records, records, count, pageSize);
        return list.status;
    });
}

VSDK_API VSDK_STD_Status VSDK_STD_getPersonDetails(VSDK_LoginId loginId, VSDK_Result *result,
                                                   VSDK_STD_Person *person, VSDK_STD_PersonType type,
                                                   std::string personId, int) {
    return personCall(loginId, result, VSDK_STD_Status{}, [&](BaseSdkInterface &b, VSDK_Result *r) {
        // The unnamed last int parameter is accepted but has no effect on the request.
        const VSDK_STD_PersonDetails details = b.STD_getPersonDetails(r, type, personId);
        // The person is copied whatever the status says, so callers should look at the status
        // before using it. With an unknown login this is not reached and their record stays as it
        // was.
        if (person)
            *person = details.person;
        return details.status;
    });
}
