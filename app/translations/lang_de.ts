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
    <message id="common.messages.photos.make_snapshot.disk_full">
        <source>The snapshot was not saved: the disk is full</source>
        <translation>Der Schnappschuss wurde nicht gespeichert: Der Datenträger ist voll</translation>
    </message>
    <message id="common.messages.photos.make_snapshot.failed">
        <source>The snapshot could not be saved</source>
        <translation>Der Schnappschuss konnte nicht gespeichert werden</translation>
    </message>
    <message id="connection.errors.bad_credentials">
        <source>Wrong user name, e-mail or password</source>
        <translation>Falscher Benutzername, falsche E-Mail-Adresse oder falsches Passwort</translation>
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
        <source>A new version of the application is available. Download it now from %1?</source>
        <translation>Eine neue Version der Anwendung ist verfügbar. Jetzt von %1 herunterladen?</translation>
    </message>
    <message id="common.messages.config_unreadable">
        <source>The settings file could not be read. It is kept unchanged as %1, and the program starts with default settings.</source>
        <translation>Die Einstellungsdatei konnte nicht gelesen werden. Sie bleibt unverändert als %1 erhalten, und das Programm startet mit den Standardeinstellungen.</translation>
    </message>
    <message id="common.messages.config_refused">
        <source>The settings file is protected for another user or was altered, so it could not be opened. It is kept unchanged as %1, and the program starts with default settings.</source>
        <translation>Die Einstellungsdatei ist für einen anderen Benutzer geschützt oder wurde verändert und konnte nicht geöffnet werden. Sie bleibt unverändert als %1 erhalten, und das Programm startet mit den Standardeinstellungen.</translation>
    </message>
    <message id="common.messages.config_not_kept">
        <source>The settings file %1 could not be read, and no copy of it could be made. It is left as it is and will not be written while the program runs.</source>
        <translation>Die Einstellungsdatei %1 konnte nicht gelesen werden, und es konnte keine Kopie von ihr angelegt werden. Sie bleibt, wie sie ist, und wird nicht überschrieben, solange das Programm läuft.</translation>
    </message>
    <message id="common.messages.config_key_mode">
        <source>The key file %1 that protects your settings can be read by other users (mode %2). Your settings are neither read nor saved until only you can read it: run chmod 600 %1 and start the program again.</source>
        <translation>Die Schlüsseldatei %1, die Ihre Einstellungen schützt, ist für andere Benutzer lesbar (Modus %2). Ihre Einstellungen werden weder gelesen noch gespeichert, bis nur Sie sie lesen können: Führen Sie chmod 600 %1 aus und starten Sie das Programm neu.</translation>
    </message>
    <message id="common.messages.config_key_unusable">
        <source>The key file that protects your settings cannot be used: %1. Your settings are neither read nor saved until it is mended.</source>
        <translation>Die Schlüsseldatei, die Ihre Einstellungen schützt, kann nicht verwendet werden: %1. Ihre Einstellungen werden weder gelesen noch gespeichert, bis sie repariert ist.</translation>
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
    <message id="app.cloud.activation_code">
        <source>Activation code</source>
        <translation>Aktivierungscode</translation>
    </message>
    <message id="app.cloud.add_account">
        <source>Add account</source>
        <translation>Konto hinzufügen</translation>
    </message>
    <message id="app.cloud.confirm">
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message id="app.cloud.password">
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message id="app.cloud.register">
        <source>Register</source>
        <translation>Registrieren</translation>
    </message>
    <message id="app.cloud.remove_account">
        <source>Remove account</source>
        <translation>Konto entfernen</translation>
    </message>
    <message id="app.cloud.accounts">
        <source>Accounts</source>
        <translation>Konten</translation>
    </message>
    <message id="app.cloud.email">
        <source>E-mail</source>
        <translation>E-Mail</translation>
    </message>
    <message id="app.cloud.no_account">
        <source>No cloud account is chosen</source>
        <translation>Kein Cloud-Konto gewählt</translation>
    </message>
    <message id="app.cloud.title">
        <source>Cloud</source>
        <translation>Cloud</translation>
    </message>
    <message id="app.devicetree.check_all">
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message id="app.devicetree.connect">
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message id="app.devicetree.devices">
        <source>Devices</source>
        <translation>Geräte</translation>
    </message>
    <message id="app.devicetree.edit">
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message id="app.devicetree.edit_device">
        <source>Edit device</source>
        <translation>Gerät bearbeiten</translation>
    </message>
    <message id="app.devicetree.filter">
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message id="app.devicetree.rename">
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message id="app.devicetree.views">
        <source>Views</source>
        <translation>Ansichten</translation>
    </message>
    <message id="app.devicetree.loading_channels">
        <source>Loading channels...</source>
        <translation>Kanäle werden geladen...</translation>
    </message>
    <message id="app.errors.initialization_error">
        <source>The device library could not be initialised</source>
        <translation>Die Gerätebibliothek konnte nicht initialisiert werden</translation>
    </message>
    <message id="app.settings.language">
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message id="app.settings.language_current">
        <source>current</source>
        <translation>aktuell</translation>
    </message>
    <message id="common.buttons.apply">
        <source>Apply</source>
        <translation>Übernehmen</translation>
    </message>
    <message id="common.buttons.close">
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message id="common.buttons.save">
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message id="devices.add_device.address">
        <source>Address or host name</source>
        <translation>Adresse oder Hostname</translation>
    </message>
    <message id="devices.add_device.connection_ok">
        <source>The device accepted the login</source>
        <translation>Das Gerät hat die Anmeldung angenommen</translation>
    </message>
    <message id="devices.add_device.default_port">
        <source>Default port</source>
        <translation>Standardport</translation>
    </message>
    <message id="devices.add_device.errors.empty_name">
        <source>Enter a name</source>
        <translation>Bitte einen Namen eingeben</translation>
    </message>
    <message id="devices.add_device.errors.wrong_address">
        <source>Enter an IPv4 address, a host name or a MAC address, without a port</source>
        <translation>Bitte eine IPv4-Adresse, einen Hostnamen oder eine MAC-Adresse ohne Port eingeben</translation>
    </message>
    <message id="devices.add_device.errors.wrong_port">
        <source>The port must be a number from 0 to 65535</source>
        <translation>Der Port muss eine Zahl von 0 bis 65535 sein</translation>
    </message>
    <message id="devices.add_device.family">
        <source>Device family</source>
        <translation>Gerätefamilie</translation>
    </message>
    <message id="devices.add_device.kind">
        <source>Device type</source>
        <translation>Gerätetyp</translation>
    </message>
    <message id="devices.add_device.password">
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message id="devices.add_device.port">
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message id="devices.add_device.test_connection">
        <source>Test login</source>
        <translation>Anmeldung testen</translation>
    </message>
    <message id="devices.add_device.user">
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message id="devices.connecting">
        <source>Connecting...</source>
        <translation>Verbinden...</translation>
    </message>
    <message id="devices.errors.device_is_not_supported">
        <source>The device is not supported</source>
        <translation>Das Gerät wird nicht unterstützt</translation>
    </message>
    <message id="devices.errors.rtsp_cloud_only">
        <source>RTSP streams come only from the cloud: open this camera from its cloud account.</source>
        <translation>RTSP-Streams kommen nur aus der Cloud: Öffnen Sie diese Kamera über ihr Cloud-Konto.</translation>
    </message>
    <message id="devices.errors.cannot_connect_item">
        <source>This item cannot be shown in a video window.</source>
        <translation>Dieses Element kann in keinem Videofenster gezeigt werden.</translation>
    </message>
    <message id="devices.family.auto">
        <source>Detect</source>
        <translation>Erkennen</translation>
    </message>
    <message id="devices.import_export.all_files">
        <source>All files</source>
        <translation>Alle Dateien</translation>
    </message>
    <message id="devices.import_export.choose">
        <source>Tick the folders and devices to export</source>
        <translation>Die zu exportierenden Ordner und Geräte ankreuzen</translation>
    </message>
    <message id="devices.import_export.export">
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message id="devices.import_export.exported">
        <source>Devices exported to %1</source>
        <translation>Geräte exportiert nach %1</translation>
    </message>
    <message id="devices.import_export.file">
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message id="devices.import_export.files">
        <source>Device files</source>
        <translation>Gerätedateien</translation>
    </message>
    <message id="devices.import_export.import">
        <source>Import</source>
        <translation>Importieren</translation>
    </message>
    <message id="devices.import_export.import_hint">
        <source>The devices of the file are added to the tree</source>
        <translation>Die Geräte der Datei werden dem Baum hinzugefügt</translation>
    </message>
    <message id="devices.import_export.load_error">
        <source>Load file error.</source>
        <translation>Fehler beim Laden der Datei.</translation>
    </message>
    <message id="devices.import_export.open_folder">
        <source>Open folder</source>
        <translation>Ordner öffnen</translation>
    </message>
    <message id="devices.import_export.replace">
        <source>Replace the current tree</source>
        <translation>Den aktuellen Baum ersetzen</translation>
    </message>
    <message id="devices.import_export.save_error">
        <source>Save file error.</source>
        <translation>Fehler beim Speichern der Datei.</translation>
    </message>
    <message id="devices.import_export.title">
        <source>Import and export</source>
        <translation>Import und Export</translation>
    </message>
    <message id="devices.ip_address_changed">
        <source>The IP address was changed</source>
        <translation>Die IP-Adresse wurde geändert</translation>
    </message>
    <message id="devices.kind.camera">
        <source>Camera</source>
        <translation>Kamera</translation>
    </message>
    <message id="devices.kind.recorder">
        <source>Recorder</source>
        <translation>Rekorder</translation>
    </message>
    <message id="devices.kind.unknown">
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message id="devices.remove_item_request">
        <source>Remove "%1"?</source>
        <translation>"%1" entfernen?</translation>
    </message>
    <message id="devices.search.add_to_tree">
        <source>Add to tree</source>
        <translation>Zum Baum hinzufügen</translation>
    </message>
    <message id="devices.search.login_ok">
        <source>login accepted</source>
        <translation>Anmeldung angenommen</translation>
    </message>
    <message id="devices.search.login_refused">
        <source>login refused</source>
        <translation>Anmeldung abgelehnt</translation>
    </message>
    <message id="devices.search.reachable">
        <source>reachable</source>
        <translation>erreichbar</translation>
    </message>
    <message id="devices.search.not_run">
        <source>The search could not run.</source>
        <translation>Die Suche konnte nicht ausgeführt werden.</translation>
    </message>
    <message id="devices.search.searching">
        <source>Searching...</source>
        <translation>Suche läuft...</translation>
    </message>
    <message id="devices.search.stop">
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message id="devices.search.test_connection">
        <source>Ping</source>
        <translation>Ping</translation>
    </message>
    <message id="devices.search.test_connection_all">
        <source>Test connections</source>
        <translation>Verbindungen testen</translation>
    </message>
    <message id="devices.search.test_login">
        <source>Login</source>
        <translation>Anmeldung</translation>
    </message>
    <message id="devices.search.test_login_all">
        <source>Test logins</source>
        <translation>Anmeldungen testen</translation>
    </message>
    <message id="devices.search.title">
        <source>Search</source>
        <translation>Suche</translation>
    </message>
    <message id="devices.search.unreachable">
        <source>no answer</source>
        <translation>keine Antwort</translation>
    </message>
    <message id="devices.settings.config.general_error">
        <source>The operation failed</source>
        <translation>Der Vorgang ist fehlgeschlagen</translation>
    </message>
    <message id="devices.settings.config.write_config_error">
        <source>The settings could not be written</source>
        <translation>Die Einstellungen konnten nicht geschrieben werden</translation>
    </message>
    <message id="devices.search.no_credentials">
        <source>no login given</source>
        <translation>keine Anmeldedaten</translation>
    </message>
    <message id="gui.elements.playback.download_stages.downloading">
        <source>Downloading</source>
        <translation>Herunterladen</translation>
    </message>
    <message id="gui.elements.playback.download_stages.converting">
        <source>Converting</source>
        <translation>Umwandeln</translation>
    </message>
    <message id="gui.elements.playback.download_stages.finished">
        <source>Finished</source>
        <translation>Fertig</translation>
    </message>
    <message id="gui.elements.playback.download_error">
        <source>The export could not be started</source>
        <translation>Der Export konnte nicht gestartet werden</translation>
    </message>
    <message id="gui.elements.playback.io_error">
        <source>The export failed: the file could not be written</source>
        <translation>Der Export ist fehlgeschlagen: die Datei konnte nicht geschrieben werden</translation>
    </message>
    <message id="video.windows.tab">
        <source>Windows</source>
        <translation>Fenster</translation>
    </message>
    <message id="video.windows.new">
        <source>New window</source>
        <translation>Neues Fenster</translation>
    </message>
    <message id="video.windows.count">
        <source>Extra windows: %1 of 4</source>
        <translation>Zusatzfenster: %1 von 4</translation>
    </message>
    <message id="video.windows.title">
        <source>Window %1</source>
        <translation>Fenster %1</translation>
    </message>
    <message id="video.windows.tiles">
        <source>%1 tiles</source>
        <translation>%1 Kacheln</translation>
    </message>
    <message id="video.windows.map">
        <source>map</source>
        <translation>Karte</translation>
    </message>
    <message id="video.windows.grid">
        <source>grid</source>
        <translation>Raster</translation>
    </message>
    <message id="video.windows.add_selected">
        <source>Add selected</source>
        <translation>Auswahl hinzufügen</translation>
    </message>
    <message id="video.windows.to_map">
        <source>Show as map</source>
        <translation>Als Karte zeigen</translation>
    </message>
    <message id="video.windows.to_grid">
        <source>Show as grid</source>
        <translation>Als Raster zeigen</translation>
    </message>
    <message id="video.windows.open">
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message id="video.windows.close">
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message id="video.windows.move_next">
        <source>Move first tile on</source>
        <translation>Erste Kachel weiter</translation>
    </message>
    <message id="video.windows.window_title">
        <source>Video window %1</source>
        <translation>Videofenster %1</translation>
    </message>
    <message id="video.grid.tab">
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message id="video.grid.connecting">
        <source>Connecting...</source>
        <translation>Verbinde...</translation>
    </message>
    <message id="video.grid.no_connection">
        <source>No connection</source>
        <translation>Keine Verbindung</translation>
    </message>
    <message id="video.grid.no_playback">
        <source>No playback</source>
        <translation>Keine Wiedergabe</translation>
    </message>
    <message id="video.grid.reconnecting">
        <source>Offline, reconnecting...</source>
        <translation>Offline, wird neu verbunden...</translation>
    </message>
    <message id="video.grid.live">
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message id="video.grid.archive">
        <source>Archive</source>
        <translation>Archiv</translation>
    </message>
    <message id="video.archive.slower">
        <source>Slower</source>
        <translation>Langsamer</translation>
    </message>
    <message id="video.archive.pause">
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message id="video.archive.play">
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message id="video.archive.faster">
        <source>Faster</source>
        <translation>Schneller</translation>
    </message>
    <message id="video.archive.export_range">
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message id="video.archive.export">
        <source>Export range</source>
        <translation>Bereich exportieren</translation>
    </message>
    <message id="gui.elements.playback.export_finished">
        <source>The export has finished. The files are in %1</source>
        <translation>Der Export ist fertig. Die Dateien liegen in %1</translation>
    </message>
    <message id="gui.elements.playback.open_folder">
        <source>Open folder</source>
        <translation>Ordner öffnen</translation>
    </message>
    <message id="video.grid.snapshot">
        <source>Snapshot</source>
        <translation>Schnappschuss</translation>
    </message>
    <message id="video.grid.sound">
        <source>Sound</source>
        <translation>Ton</translation>
    </message>
    <message id="video.grid.ptz">
        <source>PTZ</source>
        <translation>PTZ</translation>
    </message>
    <message id="video.ptz.zoom">
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message id="video.ptz.focus">
        <source>Focus</source>
        <translation>Fokus</translation>
    </message>
    <message id="video.windows.tile">
        <source>Tile %1</source>
        <translation>Kachel %1</translation>
    </message>
    <message id="video.windows.map_picture">
        <source>Map picture file</source>
        <translation>Kartenbild-Datei</translation>
    </message>
    <message id="video.windows.load_picture">
        <source>Load picture</source>
        <translation>Bild laden</translation>
    </message>
    <message id="video.windows.alarm_entry">
        <source>%1  %2 / %3: alarm %4</source>
        <translation>%1  %2 / %3: Alarm %4</translation>
    </message>
    <message id="video.windows.connected">
        <source>Cameras connected: %1</source>
        <translation>Verbundene Kameras: %1</translation>
    </message>
    <message id="wizards.smartwizard.title">
        <source>Set-up wizard</source>
        <translation>Einrichtungsassistent</translation>
    </message>
    <message id="devices.firmware.stages.ready">
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message id="devices.firmware.stages.waiting">
        <source>Waiting</source>
        <translation>Warten</translation>
    </message>
    <message id="wizards.smartwizard.status">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="wizards.smartwizard.qr_codes">
        <source>QR codes of the added devices:</source>
        <translation>QR-Codes der hinzugefügten Geräte:</translation>
    </message>
    <message id="wizards.common.awaiting_wizard_interrupt">
        <source>Waiting for the running device jobs to end</source>
        <translation>Warten auf das Ende der laufenden Geräteaufträge</translation>
    </message>
    <message id="common.buttons.rename">
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message id="common.buttons.add">
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message id="devices.settings.user_management.groups">
        <source>Groups</source>
        <translation>Gruppen</translation>
    </message>
    <message id="devices.settings.user_management.users">
        <source>Users</source>
        <translation>Benutzer</translation>
    </message>
    <message id="devices.settings.user_management.rights">
        <source>Rights</source>
        <translation>Rechte</translation>
    </message>
    <message id="devices.settings.user_management.enabled">
        <source>Enabled</source>
        <translation>Aktiviert</translation>
    </message>
    <message id="devices.settings.user_management.add_user">
        <source>New user (and new group)</source>
        <translation>Neuer Benutzer (und neue Gruppe)</translation>
    </message>
    <message id="devices.settings.user_management.notifications.error">
        <source>The device did not accept the change</source>
        <translation>Das Gerät hat die Änderung nicht angenommen</translation>
    </message>
    <message id="devices.settings.user_management.notifications.cannot_delete_non_empty_group">
        <source>A group that still has users cannot be deleted</source>
        <translation>Eine Gruppe mit Benutzern kann nicht gelöscht werden</translation>
    </message>
    <!-- Firmware, network, Wi-Fi, time and storage pages -->
    <message id="devices.firmware.stages.downloading">
        <source>Downloading</source>
        <translation>Herunterladen</translation>
    </message>
    <message id="devices.firmware.stages.uploading">
        <source>Uploading</source>
        <translation>Hochladen</translation>
    </message>
    <message id="devices.firmware.stages.upgrading">
        <source>Upgrading</source>
        <translation>Aktualisieren</translation>
    </message>
    <message id="devices.firmware.stages.complete">
        <source>Firmware upgrade complete</source>
        <translation>Firmware-Aktualisierung abgeschlossen</translation>
    </message>
    <message id="devices.firmware.errors.upgrade_failed">
        <source>The firmware upgrade failed</source>
        <translation>Die Firmware-Aktualisierung ist fehlgeschlagen</translation>
    </message>
    <message id="devices.firmware.errors.firmware_not_found">
        <source>No firmware was found for this device</source>
        <translation>Für dieses Gerät wurde keine Firmware gefunden</translation>
    </message>
    <message id="devices.firmware.errors.service_is_not_reachable">
        <source>The firmware server cannot be reached</source>
        <translation>Der Firmware-Server ist nicht erreichbar</translation>
    </message>
    <message id="devices.firmware.auto_upgrade">
        <source>Upgrade from the server</source>
        <translation>Vom Server aktualisieren</translation>
    </message>
    <message id="devices.firmware.manual_upgrade">
        <source>Upgrade from a file</source>
        <translation>Aus einer Datei aktualisieren</translation>
    </message>
    <message id="devices.settings.networking.dhcp">
        <source>DHCP</source>
        <translation>DHCP</translation>
    </message>
    <message id="devices.settings.networking.wifi">
        <source>Wi-Fi</source>
        <translation>WLAN</translation>
    </message>
    <message id="devices.settings.networking.ip_address">
        <source>IP address</source>
        <translation>IP-Adresse</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.status.ok">
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.status.none">
        <source>Not connected</source>
        <translation>Nicht verbunden</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.status.error">
        <source>Connection error</source>
        <translation>Verbindungsfehler</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.status">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.protocol">
        <source>Protocol</source>
        <translation>Protokoll</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.ip_address">
        <source>IP address</source>
        <translation>IP-Adresse</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.port">
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.name">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.stream">
        <source>Stream</source>
        <translation>Stream</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.main_stream">
        <source>Main stream</source>
        <translation>Hauptstream</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.sub_stream">
        <source>Sub stream</source>
        <translation>Substream</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.wrong_address">
        <source>The IP address must be four numbers from 0 to 255</source>
        <translation>Die IP-Adresse muss aus vier Zahlen von 0 bis 255 bestehen</translation>
    </message>
    <message id="devices.settings.networking.subnet_mask">
        <source>Subnet mask</source>
        <translation>Subnetzmaske</translation>
    </message>
    <message id="devices.settings.networking.default_gateway">
        <source>Default gateway</source>
        <translation>Standard-Gateway</translation>
    </message>
    <message id="devices.settings.networking.dns1">
        <source>Primary DNS</source>
        <translation>Primärer DNS</translation>
    </message>
    <message id="devices.settings.networking.dns2">
        <source>Secondary DNS</source>
        <translation>Sekundärer DNS</translation>
    </message>
    <message id="devices.settings.networking.network_name">
        <source>Network name</source>
        <translation>Netzwerkname</translation>
    </message>
    <message id="user.credentials.password">
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message id="devices.settings.networking.gateway">
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message id="Native">
        <source>Native</source>
        <translation>Nativ</translation>
    </message>
    <message id="Onvif">
        <source>ONVIF</source>
        <translation>ONVIF</translation>
    </message>
    <message id="common.buttons.refresh">
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message id="devices.settings.std.id">
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message id="devices.settings.std.ic">
        <source>IC number</source>
        <translation>IC-Nummer</translation>
    </message>
    <message id="devices.settings.std.type">
        <source>List</source>
        <translation>Liste</translation>
    </message>
    <message id="devices.settings.std.name">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="devices.settings.std.accn">
        <source>Card</source>
        <translation>Karte</translation>
    </message>
    <message id="devices.settings.std.gender">
        <source>Gender</source>
        <translation>Geschlecht</translation>
    </message>
    <message id="devices.settings.std.photo">
        <source>Photo</source>
        <translation>Foto</translation>
    </message>
    <message id="devices.settings.std.reg_time">
        <source>Registered</source>
        <translation>Registriert</translation>
    </message>
    <message id="devices.settings.std.birthday">
        <source>Birthday</source>
        <translation>Geburtstag</translation>
    </message>
    <message id="devices.settings.std.cert_type">
        <source>Certificate</source>
        <translation>Ausweisart</translation>
    </message>
    <message id="devices.settings.std.id_number">
        <source>ID number</source>
        <translation>Ausweisnummer</translation>
    </message>
    <message id="devices.settings.std.phone_number">
        <source>Phone</source>
        <translation>Telefon</translation>
    </message>
    <message id="devices.settings.std.nation">
        <source>Nation</source>
        <translation>Nation</translation>
    </message>
    <message id="devices.settings.std.city">
        <source>City</source>
        <translation>Stadt</translation>
    </message>
    <message id="devices.settings.std.address">
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message id="devices.settings.std.note">
        <source>Note</source>
        <translation>Notiz</translation>
    </message>
    <message id="devices.settings.std.lists.white">
        <source>White list</source>
        <translation>Weiße Liste</translation>
    </message>
    <message id="devices.settings.std.lists.vip">
        <source>VIP list</source>
        <translation>VIP-Liste</translation>
    </message>
    <message id="user.gender.not_defined">
        <source>Not defined</source>
        <translation>Nicht angegeben</translation>
    </message>
    <message id="user.gender.male">
        <source>Male</source>
        <translation>Männlich</translation>
    </message>
    <message id="user.gender.female">
        <source>Female</source>
        <translation>Weiblich</translation>
    </message>
    <message id="devices.getUserDatabase">
        <source>Reading the person database...</source>
        <translation>Personendatenbank wird gelesen...</translation>
    </message>
    <message id="devices.getUserDatabase.error">
        <source>The person database could not be read</source>
        <translation>Die Personendatenbank konnte nicht gelesen werden</translation>
    </message>
    <message id="devices.addPersonToUserDatabase.error">
        <source>The person could not be added</source>
        <translation>Die Person konnte nicht hinzugefügt werden</translation>
    </message>
    <message id="devices.editPersonInUserDatabase.error">
        <source>The person could not be changed</source>
        <translation>Die Person konnte nicht geändert werden</translation>
    </message>
    <message id="devices.deletePersonFromUserDatabase.error">
        <source>The person could not be deleted</source>
        <translation>Die Person konnte nicht gelöscht werden</translation>
    </message>
    <message id="common.buttons.edit">
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message id="common.buttons.search">
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message id="devices.settings.timezone.time_zone">
        <source>Time zone</source>
        <translation>Zeitzone</translation>
    </message>
    <message id="devices.settings.timezone.ntp">
        <source>Set the time by NTP</source>
        <translation>Zeit per NTP stellen</translation>
    </message>
    <message id="devices.settings.timezone.ntp_server">
        <source>NTP server</source>
        <translation>NTP-Server</translation>
    </message>
    <message id="devices.settings.timezone.date">
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message id="devices.settings.timezone.time">
        <source>Time</source>
        <translation>Uhrzeit</translation>
    </message>
    <message id="devices.settings.timezone.dst">
        <source>Daylight saving time</source>
        <translation>Sommerzeit</translation>
    </message>
    <message id="devices.settings.timezone.detect">
        <source>Take from this computer</source>
        <translation>Von diesem Computer übernehmen</translation>
    </message>
    <message id="devices.settings.storage.disk">
        <source>Disk</source>
        <translation>Festplatte</translation>
    </message>
    <message id="devices.settings.storage.partition">
        <source>Partition</source>
        <translation>Partition</translation>
    </message>
    <message id="devices.settings.storage.state">
        <source>State</source>
        <translation>Zustand</translation>
    </message>
    <message id="devices.settings.storage.total">
        <source>Total</source>
        <translation>Gesamt</translation>
    </message>
    <message id="devices.settings.storage.free">
        <source>Free</source>
        <translation>Frei</translation>
    </message>
    <message id="devices.settings.storage.format">
        <source>Format</source>
        <translation>Formatieren</translation>
    </message>
    <message id="devices.settings.storage.formatting">
        <source>Formatting the disk</source>
        <translation>Die Festplatte wird formatiert</translation>
    </message>
    <message id="devices.settings.storage.status.ok">
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message id="devices.settings.storage.status.full">
        <source>Full</source>
        <translation>Voll</translation>
    </message>
    <message id="devices.settings.storage.status.error">
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message id="common.buttons.select_all">
        <source>Select all</source>
        <translation>Alle auswählen</translation>
    </message>
    <message id="common.buttons.select_none">
        <source>Select none</source>
        <translation>Keine auswählen</translation>
    </message>
    <message id="common.days.monday">
        <source>Monday</source>
        <translation>Montag</translation>
    </message>
    <message id="common.days.tuesday">
        <source>Tuesday</source>
        <translation>Dienstag</translation>
    </message>
    <message id="common.days.wednesday">
        <source>Wednesday</source>
        <translation>Mittwoch</translation>
    </message>
    <message id="common.days.thursday">
        <source>Thursday</source>
        <translation>Donnerstag</translation>
    </message>
    <message id="common.days.friday">
        <source>Friday</source>
        <translation>Freitag</translation>
    </message>
    <message id="common.days.saturday">
        <source>Saturday</source>
        <translation>Samstag</translation>
    </message>
    <message id="common.days.sunday">
        <source>Sunday</source>
        <translation>Sonntag</translation>
    </message>
    <message id="common.days.all">
        <source>All days</source>
        <translation>Alle Tage</translation>
    </message>
    <message id="devices.settings.recording.disabled">
        <source>Disabled</source>
        <translation>Aus</translation>
    </message>
    <message id="devices.settings.recording.manual">
        <source>Manual</source>
        <translation>Manuell</translation>
    </message>
    <message id="devices.settings.recording.schedule">
        <source>Schedule</source>
        <translation>Zeitplan</translation>
    </message>
    <message id="devices.settings.recording.schedule1">
        <source>Period 1</source>
        <translation>Zeitraum 1</translation>
    </message>
    <message id="devices.settings.recording.schedule2">
        <source>Period 2</source>
        <translation>Zeitraum 2</translation>
    </message>
    <message id="devices.settings.recording.schedule3">
        <source>Period 3</source>
        <translation>Zeitraum 3</translation>
    </message>
    <message id="devices.settings.recording.schedule4">
        <source>Period 4</source>
        <translation>Zeitraum 4</translation>
    </message>
    <message id="devices.settings.recording.regular">
        <source>Continuous</source>
        <translation>Dauerhaft</translation>
    </message>
    <message id="devices.settings.recording.motion">
        <source>Motion</source>
        <translation>Bewegung</translation>
    </message>
    <message id="devices.settings.recording.alarm">
        <source>Alarm</source>
        <translation>Alarm</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.all_cameras">
        <source>All cameras</source>
        <translation>Alle Kameras</translation>
    </message>
    <message id="devices.settings.alarms.region">
        <source>Detection area</source>
        <translation>Erkennungsbereich</translation>
    </message>
    <message id="devices.settings.alarms.schedule">
        <source>Schedule</source>
        <translation>Zeitplan</translation>
    </message>
    <message id="devices.settings.alarms.ptz">
        <source>PTZ action</source>
        <translation>PTZ-Aktion</translation>
    </message>
    <message id="devices.settings.alarms.ptz.none">
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message id="devices.settings.alarms.ptz.preset">
        <source>Go to preset</source>
        <translation>Position anfahren</translation>
    </message>
    <message id="devices.settings.alarms.ptz.tour">
        <source>Run tour</source>
        <translation>Tour starten</translation>
    </message>
    <message id="devices.settings.alarms.ptz.pattern">
        <source>Run pattern</source>
        <translation>Muster starten</translation>
    </message>
    <message id="devices.settings.alarms.record_channels">
        <source>Record on channels</source>
        <translation>Aufnahme auf Kanälen</translation>
    </message>
    <message id="devices.settings.alarms.send_email">
        <source>Send e-mail</source>
        <translation>E-Mail senden</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity.0">
        <source>Lowest</source>
        <translation>Sehr niedrig</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity.1">
        <source>Low</source>
        <translation>Niedrig</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity.2">
        <source>Medium</source>
        <translation>Mittel</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity.3">
        <source>Higher</source>
        <translation>Höher</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity.4">
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity.5">
        <source>Highest</source>
        <translation>Sehr hoch</translation>
    </message>
    <message id="devices.settings.config.reboot_required">
        <source>The device restarts to apply the new mode</source>
        <translation>Das Gerät startet neu, um den neuen Modus zu übernehmen</translation>
    </message>
    <message id="devices.settings.log.search.skip_system_events">
        <source>Skip system events</source>
        <translation>Systemereignisse auslassen</translation>
    </message>
    <message id="devices.settings.operating_mode.max_play_channels">
        <source>Channels played back at once</source>
        <translation>Gleichzeitig wiedergegebene Kanäle</translation>
    </message>
    <message id="wizards.smartwizard.preview">
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message id="wizards.smartwizard.preview_play">
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message id="wizards.smartwizard.operating_mode">
        <source>Operating mode</source>
        <translation>Betriebsart</translation>
    </message>
    <message id="wizards.smartwizard.mode">
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message id="wizards.smartwizard.playback_channels">
        <source>Playback channels</source>
        <translation>Wiedergabekanäle</translation>
    </message>
    <message id="wizards.smartwizard.ip_channels">
        <source>IP channels</source>
        <translation>IP-Kanäle</translation>
    </message>
    <message id="wizards.smartwizard.analog_channel">
        <source>Analog channel</source>
        <translation>Analoger Kanal</translation>
    </message>
    <message id="wizards.smartwizard.apply">
        <source>Apply</source>
        <translation>Übernehmen</translation>
    </message>
    <message id="common.buttons.connect">
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message id="devices.settings.title">
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message id="devices.settings.general_settings">
        <source>General settings</source>
        <translation>Allgemeine Einstellungen</translation>
    </message>
    <message id="devices.settings.cloud_information">
        <source>Cloud information</source>
        <translation>Cloud-Informationen</translation>
    </message>
    <message id="devices.settings.timezone.time_settings">
        <source>Time settings</source>
        <translation>Zeiteinstellungen</translation>
    </message>
    <message id="devices.settings.operating_mode">
        <source>Operating mode</source>
        <translation>Betriebsart</translation>
    </message>
    <message id="devices.settings.remote_control">
        <source>Remote control</source>
        <translation>Fernsteuerung</translation>
    </message>
    <message id="devices.settings.general_settings.play_video">
        <source>Play video</source>
        <translation>Video abspielen</translation>
    </message>
    <message id="devices.settings.storage">
        <source>Storage</source>
        <translation>Speicher</translation>
    </message>
    <message id="devices.settings.storage.storage_management">
        <source>Storage management</source>
        <translation>Speicherverwaltung</translation>
    </message>
    <message id="devices.settings.recording">
        <source>Recording</source>
        <translation>Aufnahme</translation>
    </message>
    <message id="devices.settings.users">
        <source>Users</source>
        <translation>Benutzer</translation>
    </message>
    <message id="common.buttons.change_password">
        <source>Change password</source>
        <translation>Passwort ändern</translation>
    </message>
    <message id="devices.settings.std.database">
        <source>Person database</source>
        <translation>Personendatenbank</translation>
    </message>
    <message id="devices.settings.user_management">
        <source>User management</source>
        <translation>Benutzerverwaltung</translation>
    </message>
    <message id="devices.settings.networking.network_settings">
        <source>Network settings</source>
        <translation>Netzwerkeinstellungen</translation>
    </message>
    <message id="devices.settings.networking.wifi_settings">
        <source>Wi-Fi settings</source>
        <translation>WLAN-Einstellungen</translation>
    </message>
    <message id="devices.settings.video_settings">
        <source>Video settings</source>
        <translation>Videoeinstellungen</translation>
    </message>
    <message id="devices.settings.video_settings.camera_names">
        <source>Camera names</source>
        <translation>Kameranamen</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels">
        <source>IP channels</source>
        <translation>IP-Kanäle</translation>
    </message>
    <message id="devices.settings.video_parameters">
        <source>Image parameters</source>
        <translation>Bildparameter</translation>
    </message>
    <message id="devices.settings.alarms">
        <source>Alarms</source>
        <translation>Alarme</translation>
    </message>
    <message id="devices.settings.alarms.motion_detection">
        <source>Motion detection</source>
        <translation>Bewegungserkennung</translation>
    </message>
    <message id="devices.settings.maintenance">
        <source>Maintenance</source>
        <translation>Wartung</translation>
    </message>
    <message id="devices.settings.log">
        <source>Device log</source>
        <translation>Geräteprotokoll</translation>
    </message>
    <message id="devices.settings.maintenance.service">
        <source>Service</source>
        <translation>Service</translation>
    </message>
    <message id="devices.settings.maintenance.firmware_upgrade">
        <source>Firmware upgrade</source>
        <translation>Firmware-Aktualisierung</translation>
    </message>
    <message id="devices.settings.maintenance.reboot">
        <source>Reboot now</source>
        <translation>Jetzt neu starten</translation>
    </message>
    <message id="devices.settings.maintenance.factory_reset">
        <source>Restore factory defaults</source>
        <translation>Werkseinstellungen wiederherstellen</translation>
    </message>
    <message id="devices.firmware.stages.rebooting">
        <source>Rebooting the device...</source>
        <translation>Das Gerät wird neu gestartet...</translation>
    </message>
    <message id="devices.firmware.stages.resetting">
        <source>Restoring the factory defaults...</source>
        <translation>Die Werkseinstellungen werden wiederhergestellt...</translation>
    </message>
    <message id="devices.settings.config.write_config_success">
        <source>The settings were written</source>
        <translation>Die Einstellungen wurden geschrieben</translation>
    </message>
    <message id="devices.settings.cloud_information.mac">
        <source>MAC address</source>
        <translation>MAC-Adresse</translation>
    </message>
    <message id="devices.settings.cloud_information.model">
        <source>Model</source>
        <translation>Modell</translation>
    </message>
    <message id="devices.settings.cloud_information.firmware">
        <source>Firmware</source>
        <translation>Firmware</translation>
    </message>
    <message id="devices.settings.cloud_information.protocol">
        <source>Cloud protocol</source>
        <translation>Cloud-Protokoll</translation>
    </message>
    <message id="devices.settings.cloud_information.driver">
        <source>Cloud driver</source>
        <translation>Cloud-Treiber</translation>
    </message>
    <message id="devices.settings.cloud_information.latest">
        <source>up to date</source>
        <translation>aktuell</translation>
    </message>
    <message id="devices.settings.cloud_information.web_access">
        <source>Web access</source>
        <translation>Webzugriff</translation>
    </message>
    <message id="devices.settings.cloud_information.open_web_access">
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message id="devices.settings.cloud_information.web_access_question">
        <source>Open the device's web interface through the cloud?</source>
        <translation>Die Weboberfläche des Geräts über die Cloud öffnen?</translation>
    </message>
    <message id="devices.settings.cloud_information.web_access_failed">
        <source>The cloud gave no web address</source>
        <translation>Die Cloud hat keine Webadresse geliefert</translation>
    </message>
    <message id="devices.settings.cloud_information.web_access_success">
        <source>Opening the web interface</source>
        <translation>Die Weboberfläche wird geöffnet</translation>
    </message>
    <message id="common.buttons.retry">
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message id="common.buttons.continue">
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message id="user.credentials.login">
        <source>Login</source>
        <translation>Benutzername</translation>
    </message>
    <message id="user.credentials.current_password">
        <source>Current password</source>
        <translation>Aktuelles Passwort</translation>
    </message>
    <message id="user.credentials.new_password">
        <source>New password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message id="user.credentials.confirm_password">
        <source>Confirm the new password</source>
        <translation>Neues Passwort bestätigen</translation>
    </message>
    <message id="user.credentials.errors.passwords_do_not_match">
        <source>The passwords do not match</source>
        <translation>Die Passwörter stimmen nicht überein</translation>
    </message>
    <message id="devices.settings.channel">
        <source>Channel</source>
        <translation>Kanal</translation>
    </message>
    <message id="common.buttons.wizard_next">
        <source>Next</source>
        <translation>Weiter</translation>
    </message>
    <message id="wizards.smartwizard.stage_running">
        <source>running</source>
        <translation>läuft</translation>
    </message>
    <message id="wizards.smartwizard.stage_done">
        <source>done</source>
        <translation>fertig</translation>
    </message>
    <message id="wizards.smartwizard.stage_failed">
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message id="wizards.smartwizard.stages.static_ip">
        <source>Static addresses for the checked devices</source>
        <translation>Feste Adressen für die markierten Geräte</translation>
    </message>
    <message id="wizards.smartwizard.range_start">
        <source>First address</source>
        <translation>Erste Adresse</translation>
    </message>
    <message id="wizards.smartwizard.range_end">
        <source>Last address</source>
        <translation>Letzte Adresse</translation>
    </message>
    <message id="devices.settings.network.gateway">
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message id="devices.settings.network.netmask">
        <source>Subnet mask</source>
        <translation>Subnetzmaske</translation>
    </message>
    <message id="devices.settings.network.dns1">
        <source>First DNS server</source>
        <translation>Erster DNS-Server</translation>
    </message>
    <message id="devices.settings.network.dns2">
        <source>Second DNS server</source>
        <translation>Zweiter DNS-Server</translation>
    </message>
    <message id="wizards.smartwizard.stages.new_password">
        <source>New password for the checked devices</source>
        <translation>Neues Passwort für die markierten Geräte</translation>
    </message>
    <message id="wizards.smartwizard.repeat_password">
        <source>Repeat the password</source>
        <translation>Passwort wiederholen</translation>
    </message>
    <message id="wizards.smartwizard.passwords_differ">
        <source>The passwords do not match</source>
        <translation>Die Passwörter stimmen nicht überein</translation>
    </message>
    <message id="wizards.smartwizard.date">
        <source>Date (dd.MM.yyyy)</source>
        <translation>Datum (TT.MM.JJJJ)</translation>
    </message>
    <message id="wizards.smartwizard.time">
        <source>Time (hh:mm)</source>
        <translation>Uhrzeit (hh:mm)</translation>
    </message>
    <message id="wizards.smartwizard.daylight_saving">
        <source>Daylight saving time</source>
        <translation>Sommerzeit</translation>
    </message>
    <message id="wizards.smartwizard.stages.recording_settings.all_day_recording">
        <source>All-day recording</source>
        <translation>Ganztägige Aufnahme</translation>
    </message>
    <message id="wizards.smartwizard.stages.recording_settings.only_motion">
        <source>Recording on motion only</source>
        <translation>Aufnahme nur bei Bewegung</translation>
    </message>
    <message id="wizards.smartwizard.stages.operating_mode">
        <source>Operating mode of the recorder</source>
        <translation>Betriebsart des Rekorders</translation>
    </message>
    <message id="wizards.smartwizard.stages.ip_channels">
        <source>IP channels of the recorder</source>
        <translation>IP-Kanäle des Rekorders</translation>
    </message>
    <message id="wizards.smartwizard.choose_mode">
        <source>What do you want to set up?</source>
        <translation>Was möchten Sie einrichten?</translation>
    </message>
    <message id="wizards.smartwizard.mode_recorder">
        <source>A recorder with its cameras</source>
        <translation>Einen Rekorder mit seinen Kameras</translation>
    </message>
    <message id="wizards.smartwizard.mode_cameras">
        <source>Cameras only</source>
        <translation>Nur Kameras</translation>
    </message>
    <message id="wizards.smartwizard.finished">
        <source>The set-up is finished</source>
        <translation>Die Einrichtung ist abgeschlossen</translation>
    </message>
    <message id="wizards.smartwizard.status.rebooting">
        <source>Rebooting</source>
        <translation>Neustart</translation>
    </message>
    <message id="wizards.smartwizard.status.storage_not_found">
        <source>No storage</source>
        <translation>Kein Speicher</translation>
    </message>
    <message id="wizards.smartwizard.status.not_supported">
        <source>Not supported</source>
        <translation>Nicht unterstützt</translation>
    </message>
    <message id="wizards.smartwizard.status.firmware_not_found">
        <source>No firmware found</source>
        <translation>Keine Firmware gefunden</translation>
    </message>
    <message id="wizards.smartwizard.status.firmware_service">
        <source>Firmware service not reachable</source>
        <translation>Firmware-Dienst nicht erreichbar</translation>
    </message>
    <message id="wizards.smartwizard.status.firmware_failed">
        <source>Firmware upgrade failed</source>
        <translation>Firmware-Aktualisierung fehlgeschlagen</translation>
    </message>
    <message id="wizards.smartwizard.status.firmware_running">
        <source>Upgrading the firmware</source>
        <translation>Firmware wird aktualisiert</translation>
    </message>
    <message id="app.cloud.send_code">
        <source>Send a code</source>
        <translation>Code senden</translation>
    </message>
    <message id="app.cloud.code_sent">
        <source>A code was sent to the e-mail address</source>
        <translation>Ein Code wurde an die E-Mail-Adresse gesendet</translation>
    </message>
    <message id="app.cloud.new_password">
        <source>New password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message id="app.cloud.recover">
        <source>Recover</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message id="app.cloud.password_recovered">
        <source>The password was changed: the account can log in with it</source>
        <translation>Das Passwort wurde geändert: das Konto kann sich damit anmelden</translation>
    </message>
    <message id="app.cloud.current_password">
        <source>Current password</source>
        <translation>Aktuelles Passwort</translation>
    </message>
    <message id="app.cloud.change_password">
        <source>Change password</source>
        <translation>Passwort ändern</translation>
    </message>
    <message id="devices.settings.user_management.notifications.success">
        <source>The password was changed</source>
        <translation>Das Passwort wurde geändert</translation>
    </message>
    <message id="video.grid.brightness">
        <source>Brightness</source>
        <translation>Helligkeit</translation>
    </message>
    <message id="video.grid.contrast">
        <source>Contrast</source>
        <translation>Kontrast</translation>
    </message>
    <message id="video.grid.alarm">
        <source>Alarm %1</source>
        <translation>Alarm %1</translation>
    </message>
    <message id="video.archive.cloud">
        <source>Cloud archive</source>
        <translation>Cloud-Archiv</translation>
    </message>
    <message id="video.archive.device">
        <source>Device archive</source>
        <translation>Gerätearchiv</translation>
    </message>
    <message id="devices.settings.video.device">
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message id="devices.settings.video.address">
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message id="devices.settings.video.channels">
        <source>Channels</source>
        <translation>Kanäle</translation>
    </message>
    <message id="devices.settings.video.hint">
        <source>The channels of the device play live in the video grid.</source>
        <translation>Die Kanäle des Geräts laufen live im Videoraster.</translation>
    </message>
    <message id="devices.settings.video.show">
        <source>Show the live video</source>
        <translation>Live-Video zeigen</translation>
    </message>
    <message id="devices.settings.user_management.filter_groups">
        <source>Filter the groups</source>
        <translation>Gruppen filtern</translation>
    </message>
    <message id="devices.settings.user_management.filter_users">
        <source>Filter the users</source>
        <translation>Benutzer filtern</translation>
    </message>
    <message id="devices.settings.user_management.group_name">
        <source>Selected group</source>
        <translation>Gewählte Gruppe</translation>
    </message>
    <message id="devices.settings.user_management.new_group_name">
        <source>New name of the group</source>
        <translation>Neuer Name der Gruppe</translation>
    </message>
    <message id="devices.settings.user_management.user_name">
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message id="devices.settings.user_management.group">
        <source>Group</source>
        <translation>Gruppe</translation>
    </message>
    <message id="devices.settings.user_management.password">
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message id="devices.settings.user_management.password_unchanged">
        <source>New password (empty: unchanged)</source>
        <translation>Neues Passwort (leer: unverändert)</translation>
    </message>
    <message id="devices.settings.user_management.new_user_name">
        <source>Name of the new user</source>
        <translation>Name des neuen Benutzers</translation>
    </message>
    <message id="devices.settings.user_management.new_group_optional">
        <source>New group for the user (optional)</source>
        <translation>Neue Gruppe für den Benutzer (optional)</translation>
    </message>
    <message id="devices.settings.user_management.new_rights">
        <source>Rights of the new user or group</source>
        <translation>Rechte des neuen Benutzers oder der Gruppe</translation>
    </message>
    <message id="wizards.smartwizard.device_settings">
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message id="wizards.smartwizard.qr_show">
        <source>Show QR code</source>
        <translation>QR-Code zeigen</translation>
    </message>
    <message id="wizards.smartwizard.qr_hide">
        <source>Hide QR code</source>
        <translation>QR-Code verbergen</translation>
    </message>
    <message id="devices.settings.recording.mode">
        <source>Recording</source>
        <translation>Aufnahme</translation>
    </message>
    <message id="devices.settings.recording.day">
        <source>Day</source>
        <translation>Tag</translation>
    </message>
    <message id="devices.settings.recording.from">
        <source>from</source>
        <translation>von</translation>
    </message>
    <message id="devices.settings.recording.to">
        <source>to</source>
        <translation>bis</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity">
        <source>Sensitivity</source>
        <translation>Empfindlichkeit</translation>
    </message>
    <message id="devices.settings.log.from">
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message id="devices.settings.log.to">
        <source>To</source>
        <translation>Bis</translation>
    </message>
</context>
</TS>
