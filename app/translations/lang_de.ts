<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name></name>
    <message id="connection.errors.connection_error">
        <source>Connection error</source>
        <translation>Verbindungsfehler</translation>
    </message>
    <message id="common.messages.photos.make_snapshot.success">
        <source>Snapshot saved</source>
        <translation>Schnappschuss gespeichert</translation>
    </message>
    <message id="connection.errors.bad_credentials">
        <source>Wrong e-mail or password</source>
        <translation>Falsche E-Mail-Adresse oder falsches Passwort</translation>
    </message>
    <message id="connection.errors.device_mac_not_registered">
        <source>The device is not registered in the cloud</source>
        <translation>Das Gerät ist nicht in der Cloud registriert</translation>
    </message>
    <message id="connection.errors.offline">
        <source>The device is offline</source>
        <translation>Das Gerät ist offline</translation>
    </message>
    <message id="user.credentials.errors.user_account_is_not_activated">
        <source>The account is not activated</source>
        <translation>Das Konto ist nicht aktiviert</translation>
    </message>
    <message id="user.credentials.errors.user_does_not_exist">
        <source>The user does not exist</source>
        <translation>Der Benutzer existiert nicht</translation>
    </message>
    <message id="user.credentials.errors.current_password_is_incorrect">
        <source>The current password is incorrect</source>
        <translation>Das aktuelle Passwort ist falsch</translation>
    </message>
    <message id="user.credentials.errors.user_is_blocked">
        <source>The user is blocked</source>
        <translation>Der Benutzer ist gesperrt</translation>
    </message>
    <message id="user.credentials.errors.user_already_exist">
        <source>The user already exists</source>
        <translation>Der Benutzer existiert bereits</translation>
    </message>
    <message id="user.credentials.errors.activation_code_is_expired">
        <source>The activation code has expired</source>
        <translation>Der Aktivierungscode ist abgelaufen</translation>
    </message>
    <message id="user.credentials.errors.wrong_activation_code">
        <source>Wrong activation code</source>
        <translation>Falscher Aktivierungscode</translation>
    </message>
    <message id="user.credentials.errors.password_too_short">
        <source>The password is too short</source>
        <translation>Das Passwort ist zu kurz</translation>
    </message>
    <message id="user.credentials.errors.unknown_promo_code">
        <source>Unknown promotion code</source>
        <translation>Unbekannter Aktionscode</translation>
    </message>
    <message id="cloud.errors.2000_processing_failed">
        <source>The cloud could not process the request</source>
        <translation>Die Cloud konnte die Anfrage nicht verarbeiten</translation>
    </message>
    <message id="cloud.errors.2001_parameters_failed">
        <source>The request parameters are invalid</source>
        <translation>Die Anfrageparameter sind ungültig</translation>
    </message>
    <message id="cloud.errors.9000_not_enough_permissions">
        <source>Not enough permissions</source>
        <translation>Nicht genügend Berechtigungen</translation>
    </message>
    <message id="cloud.errors.9001_cannot_delete_device_of_another_user">
        <source>A device of another user cannot be deleted</source>
        <translation>Ein Gerät eines anderen Benutzers kann nicht gelöscht werden</translation>
    </message>
    <message id="devices.add_device.errors.wrong_ownership">
        <source>The device belongs to another user</source>
        <translation>Das Gerät gehört einem anderen Benutzer</translation>
    </message>
    <message id="devices.settings.external_monitoring.test_alarm_fail">
        <source>The test alarm failed</source>
        <translation>Der Testalarm ist fehlgeschlagen</translation>
    </message>
    <message id="devices.settings.shared_access.errors.user_does_not_exist">
        <source>This user does not exist</source>
        <translation>Dieser Benutzer existiert nicht</translation>
    </message>
    <message id="devices.settings.shared_access.errors.user_already_has_access">
        <source>This user already has access</source>
        <translation>Dieser Benutzer hat bereits Zugriff</translation>
    </message>
    <message id="devices.add_device.select_folder">
        <source>Select folder</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message id="devices.settings.config.read_config_error">
        <source>The device settings could not be read</source>
        <translation>Die Geräteeinstellungen konnten nicht gelesen werden</translation>
    </message>
    <message id="app.settings.required_restart_request">
        <source>The application must restart to apply the change. Restart now?</source>
        <translation>Die Anwendung muss neu starten, um die Änderung zu übernehmen. Jetzt neu starten?</translation>
    </message>
    <message id="common.messages.upgrade_available_notifications">
        <source>A new version of the application is available. Download it now?</source>
        <translation>Eine neue Version der Anwendung ist verfügbar. Jetzt herunterladen?</translation>
    </message>
    <message id="common.buttons.ok">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="common.buttons.cancel">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message id="common.buttons.yes">
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message id="common.buttons.no">
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message id="common.buttons.delete">
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message id="common.buttons.update">
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message id="common.messages.please_wait">
        <source>Please wait...</source>
        <translation>Bitte warten...</translation>
    </message>
    <message id="app.main.setup_tool">
        <source>Setup tool</source>
        <translation>Einrichtungswerkzeug</translation>
    </message>
    <message id="app.devicetree.name">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="app.devicetree.add_folder">
        <source>Add folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message id="app.devicetree.add_device">
        <source>Add device</source>
        <translation>Gerät hinzufügen</translation>
    </message>
    <message id="app.devicetree.search">
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message id="app.devicetree.found">
        <source>%1 devices found</source>
        <translation>%1 Geräte gefunden</translation>
    </message>
    <message id="app.main.no_devices">
        <source>No devices yet</source>
        <translation>Noch keine Geräte</translation>
    </message>
</context>
</TS>
