#include "Languages/CloudErrors.h"

const char *CloudErrors::messageId(int error) {
    switch (error) {
    case 0: return "";
    case 202: return "user.credentials.errors.user_account_is_not_activated";
    case 204: return "user.credentials.errors.user_does_not_exist";
    case 205: return "user.credentials.errors.current_password_is_incorrect";
    case 210:
    case 5001: return "user.credentials.errors.user_is_blocked";
    case 1002: return "connection.errors.bad_credentials";
    case 2000: return "cloud.errors.2000_processing_failed";
    case 2001: return "cloud.errors.2001_parameters_failed";
    case 4000: return "connection.errors.device_mac_not_registered";
    case 4001: return "connection.errors.offline";
    case 4003: return "devices.add_device.errors.wrong_ownership";
    case 4300: return "devices.settings.external_monitoring.test_alarm_fail";
    case 5000:
    case 5004: return "user.credentials.errors.user_already_exist";
    case 5002: return "devices.settings.shared_access.errors.user_does_not_exist";
    case 5003: return "devices.settings.shared_access.errors.user_already_has_access";
    case 5005: return "user.credentials.errors.activation_code_is_expired";
    case 5006: return "user.credentials.errors.wrong_activation_code";
    case 6000: return "user.credentials.errors.password_too_short";
    case 7000: return "user.credentials.errors.unknown_promo_code";
    case 9000: return "cloud.errors.9000_not_enough_permissions";
    case 9001: return "cloud.errors.9001_cannot_delete_device_of_another_user";
    default: return "connection.errors.connection_error";
    }
}

QString CloudErrors::getString(int error) {
    const char *id = messageId(error);
    return *id ? qtTrId(id) : QString();
}
