#pragma once
// Texts and QML names of the cloud error codes. QML makes one per engine
// (singleton "CloudErrors"); the enum is reachable as CloudErrorsNames.
#include <QObject>
#include <QString>

class CloudErrors : public QObject {
    Q_OBJECT
public:
    // The same names and values as the VSDK layer's cloud error codes.
    enum class dummy_copy {
        SUCCESS = 0,
        OLDAPI_NOT_REGISTERED = 2,
        OLDAPI_OFFLINE = 3,
        OLDAPI_UNKNOWN_ERROR = 8,
        OLDAPI_USER_202_NOT_ACTIVATED = 202,
        OLDAPI_USER_204_NOT_EXIST = 204,
        OLDAPI_USER_205_PASSWORD_INCORECT = 205,
        OLDAPI_USER_208_UNKNOWN_ERROR = 208,
        OLDAPI_USER_209_INVALID_API_KEY = 209,
        OLDAPI_USER_210_BLOCKED = 210,
        API_LOGIN_INVALID_PASSWORD = 1002,
        REQUEST_2000_PROCESSING_FAILED = 2000,
        REQUEST_2001_PARAMETERS_FAILED = 2001,
        CAMERASGROUP_3001_INCORRECT_GID = 3001,
        CAMERASGROUP_3002_DUPLICATE_GNAME = 3002,
        CAMERASGROUP_3003_NESTED_GROUP = 3003,
        DEVICE_4000_NOT_REGISTERED = 4000,
        DEVICE_4001_OFFLINE = 4001,
        DEVICE_4002_NOT_RESPONDING = 4002,
        DEVICE_4003_OWNED_BY_ANOTHER_USER = 4003,
        DEVICE_4300_TEST_ALARM_FAILED = 4300,
        CUSTOMER_5000_USER_ALREADY_EXISTS = 5000,
        CUSTOMER_5001_USER_IS_DISABLED = 5001,
        CUSTOMER_5002_USER_DOES_NOT_EXIST = 5002,
        CUSTOMER_5003_USER_ALREADY_HAS_ACCESS = 5003,
        CUSTOMER_5004_USER_ALREADY_ACTIVATED = 5004,
        CUSTOMER_5005_ACTIVATION_CODE_IS_EXPIRED = 5005,
        CUSTOMER_5006_WRONG_ACTIVATION_CODE = 5006,
        CUSTOMER_5007_USER_NOT_ACTIVATED = 5007,
        PASSWORD_6000_PASSWORD_TO_SHORT = 6000,
        PASSWORDS_DONT_MATCH = 6111,
        REGKEY_7000_NOT_VALID = 7000,
        EMAIL_8000_EMAIL_NOT_SENT_INTERNAL_ERROR = 8000,
        ACCOUNT_9000_NOT_ENOUGH_PERMISSIONS_ERROR = 9000,
        ACCOUNT_9001_CANNOT_DELETE_DEVICE_ERROR = 9001,
        EMPTY_USER_MAIL = 100000,
    };
    Q_ENUM(dummy_copy)

    explicit CloudErrors(QObject *parent = nullptr) : QObject(parent) {}

    // The message id of a code; empty for 0. Never fails.
    static const char *messageId(int error);
    // The translated text; QML calls it as CloudErrors.getString(err).
    Q_INVOKABLE static QString getString(int error);
    // The QML names: the singleton "CloudErrors" and the enum as "CloudErrorsNames".
    static void registerQmlTypes();
};
