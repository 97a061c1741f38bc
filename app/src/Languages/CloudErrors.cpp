/*
 * Turns cloud error codes into translated user messages and makes CloudErrors known to QML. The
 * compiler first compares the listed codes with the VSDK layer's. At run time getString() asks
 * messageId() for a translation id and then looks up its text; codes without an entry of their own
 * get the general connection error. registerQmlTypes() has to run before any QML that imports
 * CloudErrors 1.0 is loaded.
 */
#include "Languages/CloudErrors.h"

#include "vsdk/api/vsdk_cloud_types.h"

#include <QtQml>

// QML needs the codes inside the QObject, so the header keeps its own copy of them; every
// name is checked here against the VSDK layer's value, so the two cannot drift apart.
#define VELMORAN_SAME_CLOUD_ERROR(name)                                                                      \
    static_assert(static_cast<int>(CloudErrors::dummy_copy::name) ==                                         \
                      static_cast<int>(VSDK_CLOUD_error::name),                                              \
                  "CloudErrors::" #name " differs from VSDK_CLOUD_error::" #name);
// These checks cost nothing at run time: a differing value, or a name absent on either side, stops
// the build. The list is kept by hand, so a new code is compared only once it has a line here.
VELMORAN_SAME_CLOUD_ERROR(SUCCESS)
VELMORAN_SAME_CLOUD_ERROR(OLDAPI_NOT_REGISTERED)
VELMORAN_SAME_CLOUD_ERROR(OLDAPI_OFFLINE)
VELMORAN_SAME_CLOUD_ERROR(OLDAPI_UNKNOWN_ERROR)
VELMORAN_SAME_CLOUD_ERROR(OLDAPI_USER_202_NOT_ACTIVATED)
VELMORAN_SAME_CLOUD_ERROR(OLDAPI_USER_204_NOT_EXIST)
VELMORAN_SAME_CLOUD_ERROR(OLDAPI_USER_205_PASSWORD_INCORECT)
VELMORAN_SAME_CLOUD_ERROR(OLDAPI_USER_208_UNKNOWN_ERROR)
VELMORAN_SAME_CLOUD_ERROR(OLDAPI_USER_209_INVALID_API_KEY)
VELMORAN_SAME_CLOUD_ERROR(OLDAPI_USER_210_BLOCKED)
VELMORAN_SAME_CLOUD_ERROR(API_LOGIN_INVALID_PASSWORD)
VELMORAN_SAME_CLOUD_ERROR(REQUEST_2000_PROCESSING_FAILED)
VELMORAN_SAME_CLOUD_ERROR(REQUEST_2001_PARAMETERS_FAILED)
VELMORAN_SAME_CLOUD_ERROR(CAMERASGROUP_3001_INCORRECT_GID)
VELMORAN_SAME_CLOUD_ERROR(CAMERASGROUP_3002_DUPLICATE_GNAME)
VELMORAN_SAME_CLOUD_ERROR(CAMERASGROUP_3003_NESTED_GROUP)
VELMORAN_SAME_CLOUD_ERROR(DEVICE_4000_NOT_REGISTERED)
VELMORAN_SAME_CLOUD_ERROR(DEVICE_4001_OFFLINE)
VELMORAN_SAME_CLOUD_ERROR(DEVICE_4002_NOT_RESPONDING)
VELMORAN_SAME_CLOUD_ERROR(DEVICE_4003_OWNED_BY_ANOTHER_USER)
VELMORAN_SAME_CLOUD_ERROR(DEVICE_4300_TEST_ALARM_FAILED)
VELMORAN_SAME_CLOUD_ERROR(CUSTOMER_5000_USER_ALREADY_EXISTS)
VELMORAN_SAME_CLOUD_ERROR(CUSTOMER_5001_USER_IS_DISABLED)
VELMORAN_SAME_CLOUD_ERROR(CUSTOMER_5002_USER_DOES_NOT_EXIST)
VELMORAN_SAME_CLOUD_ERROR(CUSTOMER_5003_USER_ALREADY_HAS_ACCESS)
VELMORAN_SAME_CLOUD_ERROR(CUSTOMER_5004_USER_ALREADY_ACTIVATED)
VELMORAN_SAME_CLOUD_ERROR(CUSTOMER_5005_ACTIVATION_CODE_IS_EXPIRED)
VELMORAN_SAME_CLOUD_ERROR(CUSTOMER_5006_WRONG_ACTIVATION_CODE)
VELMORAN_SAME_CLOUD_ERROR(CUSTOMER_5007_USER_NOT_ACTIVATED)
VELMORAN_SAME_CLOUD_ERROR(PASSWORD_6000_PASSWORD_TO_SHORT)
VELMORAN_SAME_CLOUD_ERROR(PASSWORDS_DONT_MATCH)
VELMORAN_SAME_CLOUD_ERROR(REGKEY_7000_NOT_VALID)
VELMORAN_SAME_CLOUD_ERROR(EMAIL_8000_EMAIL_NOT_SENT_INTERNAL_ERROR)
VELMORAN_SAME_CLOUD_ERROR(ACCOUNT_9000_NOT_ENOUGH_PERMISSIONS_ERROR)
VELMORAN_SAME_CLOUD_ERROR(ACCOUNT_9001_CANNOT_DELETE_DEVICE_ERROR)
VELMORAN_SAME_CLOUD_ERROR(EMPTY_USER_MAIL)
#undef VELMORAN_SAME_CLOUD_ERROR

const char *CloudErrors::messageId(int error) {
    // The ids are string literals, so the caller may keep the pointer and must not free it.
    switch (error) {
    // Code 0 yields an empty id, not null; getString() relies on this when it looks at the first
    // character.
    case 0:
        return "";
    case 202:
        return "user.credentials.errors.user_account_is_not_activated";
    case 204:
        return "user.credentials.errors.user_does_not_exist";
    case 205:
        return "user.credentials.errors.current_password_is_incorrect";
    // Two numbers, one message: 210 and 5001 both tell the user that the account is blocked.
    case 210:
    case 5001:
        return "user.credentials.errors.user_is_blocked";
    case 1002:
        return "connection.errors.bad_credentials";
    case 2000:
        return "cloud.errors.2000_processing_failed";
    case 2001:
        return "cloud.errors.2001_parameters_failed";
    case 4000:
        return "connection.errors.device_mac_not_registered";
    case 4001:
        return "connection.errors.offline";
    case 4003:
        return "devices.add_device.errors.wrong_ownership";
    case 4300:
        return "devices.settings.external_monitoring.test_alarm_fail";
    // 5004, a user already activated, is reported the same way as 5000, a user that already
    // exists.
    case 5000:
    case 5004:
        return "user.credentials.errors.user_already_exist";
    case 5002:
        return "devices.settings.shared_access.errors.user_does_not_exist";
    case 5003:
        return "devices.settings.shared_access.errors.user_already_has_access";
    case 5005:
        return "user.credentials.errors.activation_code_is_expired";
    case 5006:
        return "user.credentials.errors.wrong_activation_code";
    case 6000:
        return "user.credentials.errors.password_too_short";
    case 7000:
        return "user.credentials.errors.unknown_promo_code";
    case 9000:
        return "cloud.errors.9000_not_enough_permissions";
    case 9001:
        return "cloud.errors.9001_cannot_delete_device_of_another_user";
    // Also takes codes that are checked above but have no message of their own, such as 4002, and
    // numbers the enum does not know.
    default:
        return "connection.errors.connection_error";
    }
}

QString CloudErrors::getString(int error) {
    const char *id = messageId(error);
    // An empty id skips the lookup and gives an empty text. For an id without an installed
    // translation qtTrId() returns the id itself, so that is what the user would see.
    return *id ? qtTrId(id) : QString();
}

void CloudErrors::registerQmlTypes() {
    // The QML engine calls this function when the singleton is first needed and owns the object it
    // returns, so nothing here deletes it.
    qmlRegisterSingletonType<CloudErrors>(
        "CloudErrors", 1, 0, "CloudErrors",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new CloudErrors(); });
    // The same class under a second name, through which QML can reach its enum values but cannot
    // create an object; the text is the error shown on an attempt.
    qmlRegisterUncreatableType<CloudErrors>(
        "CloudErrors", 1, 0, "CloudErrorsNames",
        QStringLiteral("Cannot create an instance of CloudErrors.CloudErrorsNames"));
}
