<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="connection.errors.connection_error">
        <source>Connection error</source>
        <translation>Connection error</translation>
    </message>
    <message id="common.messages.photos.make_snapshot.success">
        <source>Snapshot saved</source>
        <translation>Snapshot saved</translation>
    </message>
    <message id="connection.errors.bad_credentials">
        <source>Wrong e-mail or password</source>
        <translation>Wrong e-mail or password</translation>
    </message>
    <message id="connection.errors.device_mac_not_registered">
        <source>The device is not registered in the cloud</source>
        <translation>The device is not registered in the cloud</translation>
    </message>
    <message id="connection.errors.offline">
        <source>The device is offline</source>
        <translation>The device is offline</translation>
    </message>
    <message id="user.credentials.errors.user_account_is_not_activated">
        <source>The account is not activated</source>
        <translation>The account is not activated</translation>
    </message>
    <message id="user.credentials.errors.user_does_not_exist">
        <source>The user does not exist</source>
        <translation>The user does not exist</translation>
    </message>
    <message id="user.credentials.errors.current_password_is_incorrect">
        <source>The current password is incorrect</source>
        <translation>The current password is incorrect</translation>
    </message>
    <message id="user.credentials.errors.user_is_blocked">
        <source>The user is blocked</source>
        <translation>The user is blocked</translation>
    </message>
    <message id="user.credentials.errors.user_already_exist">
        <source>The user already exists</source>
        <translation>The user already exists</translation>
    </message>
    <message id="user.credentials.errors.activation_code_is_expired">
        <source>The activation code has expired</source>
        <translation>The activation code has expired</translation>
    </message>
    <message id="user.credentials.errors.wrong_activation_code">
        <source>Wrong activation code</source>
        <translation>Wrong activation code</translation>
    </message>
    <message id="user.credentials.errors.password_too_short">
        <source>The password is too short</source>
        <translation>The password is too short</translation>
    </message>
    <message id="user.credentials.errors.unknown_promo_code">
        <source>Unknown promotion code</source>
        <translation>Unknown promotion code</translation>
    </message>
    <message id="cloud.errors.2000_processing_failed">
        <source>The cloud could not process the request</source>
        <translation>The cloud could not process the request</translation>
    </message>
    <message id="cloud.errors.2001_parameters_failed">
        <source>The request parameters are invalid</source>
        <translation>The request parameters are invalid</translation>
    </message>
    <message id="cloud.errors.9000_not_enough_permissions">
        <source>Not enough permissions</source>
        <translation>Not enough permissions</translation>
    </message>
    <message id="cloud.errors.9001_cannot_delete_device_of_another_user">
        <source>A device of another user cannot be deleted</source>
        <translation>A device of another user cannot be deleted</translation>
    </message>
    <message id="devices.add_device.errors.wrong_ownership">
        <source>The device belongs to another user</source>
        <translation>The device belongs to another user</translation>
    </message>
    <message id="devices.settings.external_monitoring.test_alarm_fail">
        <source>The test alarm failed</source>
        <translation>The test alarm failed</translation>
    </message>
    <message id="devices.settings.shared_access.errors.user_does_not_exist">
        <source>This user does not exist</source>
        <translation>This user does not exist</translation>
    </message>
    <message id="devices.settings.shared_access.errors.user_already_has_access">
        <source>This user already has access</source>
        <translation>This user already has access</translation>
    </message>
    <message id="devices.add_device.select_folder">
        <source>Select folder</source>
        <translation>Select folder</translation>
    </message>
    <message id="devices.settings.config.read_config_error">
        <source>The device settings could not be read</source>
        <translation>The device settings could not be read</translation>
    </message>
    <message id="app.settings.required_restart_request">
        <source>The application must restart to apply the change. Restart now?</source>
        <translation>The application must restart to apply the change. Restart now?</translation>
    </message>
    <message id="common.messages.upgrade_available_notifications">
        <source>A new version of the application is available. Download it now?</source>
        <translation>A new version of the application is available. Download it now?</translation>
    </message>
    <message id="common.buttons.ok">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="common.buttons.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="common.buttons.yes">
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message id="common.buttons.no">
        <source>No</source>
        <translation>No</translation>
    </message>
    <message id="common.buttons.delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="common.buttons.update">
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message id="common.messages.please_wait">
        <source>Please wait...</source>
        <translation>Please wait...</translation>
    </message>
    <message id="app.main.setup_tool">
        <source>Setup tool</source>
        <translation>Setup tool</translation>
    </message>
    <message id="app.devicetree.name">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="app.devicetree.add_folder">
        <source>Add folder</source>
        <translation>Add folder</translation>
    </message>
    <message id="app.devicetree.add_device">
        <source>Add device</source>
        <translation>Add device</translation>
    </message>
    <message id="app.devicetree.search">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="app.devicetree.found">
        <source>%1 devices found</source>
        <translation>%1 devices found</translation>
    </message>
    <message id="app.main.no_devices">
        <source>No devices yet</source>
        <translation>No devices yet</translation>
    </message>
</context>
</TS>
