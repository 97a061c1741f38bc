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
    <message id="common.messages.photos.make_snapshot.disk_full">
        <source>The snapshot was not saved: the disk is full</source>
        <translation>The snapshot was not saved: the disk is full</translation>
    </message>
    <message id="common.messages.photos.make_snapshot.failed">
        <source>The snapshot could not be saved</source>
        <translation>The snapshot could not be saved</translation>
    </message>
    <message id="connection.errors.bad_credentials">
        <source>Wrong user name, e-mail or password</source>
        <translation>Wrong user name, e-mail or password</translation>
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
        <source>A new version of the application is available. Download it now from %1?</source>
        <translation>A new version of the application is available. Download it now from %1?</translation>
    </message>
    <message id="common.messages.config_unreadable">
        <source>The settings file could not be read. It is kept unchanged as %1, and the program starts with default settings.</source>
        <translation>The settings file could not be read. It is kept unchanged as %1, and the program starts with default settings.</translation>
    </message>
    <message id="common.messages.config_refused">
        <source>The settings file is protected for another user or was altered, so it could not be opened. It is kept unchanged as %1, and the program starts with default settings.</source>
        <translation>The settings file is protected for another user or was altered, so it could not be opened. It is kept unchanged as %1, and the program starts with default settings.</translation>
    </message>
    <message id="common.messages.config_not_kept">
        <source>The settings file %1 could not be read, and no copy of it could be made. It is left as it is and will not be written while the program runs.</source>
        <translation>The settings file %1 could not be read, and no copy of it could be made. It is left as it is and will not be written while the program runs.</translation>
    </message>
    <message id="common.messages.config_key_mode">
        <source>The key file %1 that protects your settings can be read by other users (mode %2). Your settings are neither read nor saved until only you can read it: run chmod 600 %1 and start the program again.</source>
        <translation>The key file %1 that protects your settings can be read by other users (mode %2). Your settings are neither read nor saved until only you can read it: run chmod 600 %1 and start the program again.</translation>
    </message>
    <message id="common.messages.config_key_unusable">
        <source>The key file that protects your settings cannot be used: %1. Your settings are neither read nor saved until it is mended.</source>
        <translation>The key file that protects your settings cannot be used: %1. Your settings are neither read nor saved until it is mended.</translation>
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
    <message id="app.cloud.activation_code">
        <source>Activation code</source>
        <translation>Activation code</translation>
    </message>
    <message id="app.cloud.add_account">
        <source>Add account</source>
        <translation>Add account</translation>
    </message>
    <message id="app.cloud.confirm">
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message id="app.cloud.password">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="app.cloud.register">
        <source>Register</source>
        <translation>Register</translation>
    </message>
    <message id="app.cloud.remove_account">
        <source>Remove account</source>
        <translation>Remove account</translation>
    </message>
    <message id="app.cloud.accounts">
        <source>Accounts</source>
        <translation>Accounts</translation>
    </message>
    <message id="app.cloud.email">
        <source>E-mail</source>
        <translation>E-mail</translation>
    </message>
    <message id="app.cloud.no_account">
        <source>No cloud account is chosen</source>
        <translation>No cloud account is chosen</translation>
    </message>
    <message id="app.cloud.title">
        <source>Cloud</source>
        <translation>Cloud</translation>
    </message>
    <message id="app.devicetree.check_all">
        <source>All</source>
        <translation>All</translation>
    </message>
    <message id="app.devicetree.connect">
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message id="app.devicetree.devices">
        <source>Devices</source>
        <translation>Devices</translation>
    </message>
    <message id="app.devicetree.edit">
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message id="app.devicetree.edit_device">
        <source>Edit device</source>
        <translation>Edit device</translation>
    </message>
    <message id="app.devicetree.filter">
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message id="app.devicetree.rename">
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message id="app.devicetree.views">
        <source>Views</source>
        <translation>Views</translation>
    </message>
    <message id="app.devicetree.loading_channels">
        <source>Loading channels...</source>
        <translation>Loading channels...</translation>
    </message>
    <message id="app.errors.initialization_error">
        <source>The device library could not be initialised</source>
        <translation>The device library could not be initialised</translation>
    </message>
    <message id="app.settings.language">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="app.settings.language_current">
        <source>current</source>
        <translation>current</translation>
    </message>
    <message id="common.buttons.apply">
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message id="common.buttons.close">
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message id="common.buttons.save">
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message id="devices.add_device.address">
        <source>Address or host name</source>
        <translation>Address or host name</translation>
    </message>
    <message id="devices.add_device.connection_ok">
        <source>The device accepted the login</source>
        <translation>The device accepted the login</translation>
    </message>
    <message id="devices.add_device.default_port">
        <source>Default port</source>
        <translation>Default port</translation>
    </message>
    <message id="devices.add_device.errors.empty_name">
        <source>Enter a name</source>
        <translation>Enter a name</translation>
    </message>
    <message id="devices.add_device.errors.wrong_address">
        <source>Enter an IPv4 address, a host name or a MAC address, without a port</source>
        <translation>Enter an IPv4 address, a host name or a MAC address, without a port</translation>
    </message>
    <message id="devices.add_device.errors.wrong_port">
        <source>The port must be a number from 0 to 65535</source>
        <translation>The port must be a number from 0 to 65535</translation>
    </message>
    <message id="devices.add_device.family">
        <source>Device family</source>
        <translation>Device family</translation>
    </message>
    <message id="devices.add_device.kind">
        <source>Device type</source>
        <translation>Device type</translation>
    </message>
    <message id="devices.add_device.password">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="devices.add_device.port">
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message id="devices.add_device.test_connection">
        <source>Test login</source>
        <translation>Test login</translation>
    </message>
    <message id="devices.add_device.user">
        <source>User</source>
        <translation>User</translation>
    </message>
    <message id="devices.connecting">
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message id="devices.errors.device_is_not_supported">
        <source>The device is not supported</source>
        <translation>The device is not supported</translation>
    </message>
    <message id="devices.errors.rtsp_cloud_only">
        <source>RTSP streams come only from the cloud: open this camera from its cloud account.</source>
        <translation>RTSP streams come only from the cloud: open this camera from its cloud account.</translation>
    </message>
    <message id="devices.errors.cannot_connect_item">
        <source>This item cannot be shown in a video window.</source>
        <translation>This item cannot be shown in a video window.</translation>
    </message>
    <message id="devices.family.auto">
        <source>Detect</source>
        <translation>Detect</translation>
    </message>
    <message id="devices.import_export.all_files">
        <source>All files</source>
        <translation>All files</translation>
    </message>
    <message id="devices.import_export.choose">
        <source>Tick the folders and devices to export</source>
        <translation>Tick the folders and devices to export</translation>
    </message>
    <message id="devices.import_export.export">
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message id="devices.import_export.exported">
        <source>Devices exported to %1</source>
        <translation>Devices exported to %1</translation>
    </message>
    <message id="devices.import_export.file">
        <source>File</source>
        <translation>File</translation>
    </message>
    <message id="devices.import_export.files">
        <source>Device files</source>
        <translation>Device files</translation>
    </message>
    <message id="devices.import_export.import">
        <source>Import</source>
        <translation>Import</translation>
    </message>
    <message id="devices.import_export.import_hint">
        <source>The devices of the file are added to the tree</source>
        <translation>The devices of the file are added to the tree</translation>
    </message>
    <message id="devices.import_export.load_error">
        <source>Load file error.</source>
        <translation>Load file error.</translation>
    </message>
    <message id="devices.import_export.open_folder">
        <source>Open folder</source>
        <translation>Open folder</translation>
    </message>
    <message id="devices.import_export.replace">
        <source>Replace the current tree</source>
        <translation>Replace the current tree</translation>
    </message>
    <message id="devices.import_export.save_error">
        <source>Save file error.</source>
        <translation>Save file error.</translation>
    </message>
    <message id="devices.import_export.title">
        <source>Import and export</source>
        <translation>Import and export</translation>
    </message>
    <message id="devices.ip_address_changed">
        <source>The IP address was changed</source>
        <translation>The IP address was changed</translation>
    </message>
    <message id="devices.kind.camera">
        <source>Camera</source>
        <translation>Camera</translation>
    </message>
    <message id="devices.kind.recorder">
        <source>Recorder</source>
        <translation>Recorder</translation>
    </message>
    <message id="devices.kind.unknown">
        <source>Unknown</source>
        <translation>Unknown</translation>
    </message>
    <message id="devices.remove_item_request">
        <source>Remove "%1"?</source>
        <translation>Remove "%1"?</translation>
    </message>
    <message id="devices.search.add_to_tree">
        <source>Add to tree</source>
        <translation>Add to tree</translation>
    </message>
    <message id="devices.search.login_ok">
        <source>login accepted</source>
        <translation>login accepted</translation>
    </message>
    <message id="devices.search.login_refused">
        <source>login refused</source>
        <translation>login refused</translation>
    </message>
    <message id="devices.search.reachable">
        <source>reachable</source>
        <translation>reachable</translation>
    </message>
    <message id="devices.search.not_run">
        <source>The search could not run.</source>
        <translation>The search could not run.</translation>
    </message>
    <message id="devices.search.searching">
        <source>Searching...</source>
        <translation>Searching...</translation>
    </message>
    <message id="devices.search.stop">
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message id="devices.search.test_connection">
        <source>Ping</source>
        <translation>Ping</translation>
    </message>
    <message id="devices.search.test_connection_all">
        <source>Test connections</source>
        <translation>Test connections</translation>
    </message>
    <message id="devices.search.test_login">
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message id="devices.search.test_login_all">
        <source>Test logins</source>
        <translation>Test logins</translation>
    </message>
    <message id="devices.search.title">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="devices.search.unreachable">
        <source>no answer</source>
        <translation>no answer</translation>
    </message>
    <message id="devices.settings.config.general_error">
        <source>The operation failed</source>
        <translation>The operation failed</translation>
    </message>
    <message id="devices.settings.config.write_config_error">
        <source>The settings could not be written</source>
        <translation>The settings could not be written</translation>
    </message>
    <message id="devices.search.no_credentials">
        <source>no login given</source>
        <translation>no login given</translation>
    </message>
    <message id="gui.elements.playback.download_stages.downloading">
        <source>Downloading</source>
        <translation>Downloading</translation>
    </message>
    <message id="gui.elements.playback.download_stages.converting">
        <source>Converting</source>
        <translation>Converting</translation>
    </message>
    <message id="gui.elements.playback.download_stages.finished">
        <source>Finished</source>
        <translation>Finished</translation>
    </message>
    <message id="gui.elements.playback.download_error">
        <source>The export could not be started</source>
        <translation>The export could not be started</translation>
    </message>
    <message id="gui.elements.playback.io_error">
        <source>The export failed: the file could not be written</source>
        <translation>The export failed: the file could not be written</translation>
    </message>
    <message id="video.windows.tab">
        <source>Windows</source>
        <translation>Windows</translation>
    </message>
    <message id="video.windows.new">
        <source>New window</source>
        <translation>New window</translation>
    </message>
    <message id="video.windows.count">
        <source>Extra windows: %1 of 4</source>
        <translation>Extra windows: %1 of 4</translation>
    </message>
    <message id="video.windows.title">
        <source>Window %1</source>
        <translation>Window %1</translation>
    </message>
    <message id="video.windows.tiles">
        <source>%1 tiles</source>
        <translation>%1 tiles</translation>
    </message>
    <message id="video.windows.map">
        <source>map</source>
        <translation>map</translation>
    </message>
    <message id="video.windows.grid">
        <source>grid</source>
        <translation>grid</translation>
    </message>
    <message id="video.windows.add_selected">
        <source>Add selected</source>
        <translation>Add selected</translation>
    </message>
    <message id="video.windows.to_map">
        <source>Show as map</source>
        <translation>Show as map</translation>
    </message>
    <message id="video.windows.to_grid">
        <source>Show as grid</source>
        <translation>Show as grid</translation>
    </message>
    <message id="video.windows.open">
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message id="video.windows.close">
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message id="video.windows.move_next">
        <source>Move first tile on</source>
        <translation>Move first tile on</translation>
    </message>
    <message id="video.windows.window_title">
        <source>Video window %1</source>
        <translation>Video window %1</translation>
    </message>
    <message id="video.grid.tab">
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message id="video.grid.connecting">
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message id="video.grid.no_connection">
        <source>No connection</source>
        <translation>No connection</translation>
    </message>
    <message id="video.grid.no_playback">
        <source>No playback</source>
        <translation>No playback</translation>
    </message>
    <message id="video.grid.reconnecting">
        <source>Offline, reconnecting...</source>
        <translation>Offline, reconnecting...</translation>
    </message>
    <message id="video.grid.live">
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message id="video.grid.archive">
        <source>Archive</source>
        <translation>Archive</translation>
    </message>
    <message id="video.archive.slower">
        <source>Slower</source>
        <translation>Slower</translation>
    </message>
    <message id="video.archive.pause">
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message id="video.archive.play">
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message id="video.archive.faster">
        <source>Faster</source>
        <translation>Faster</translation>
    </message>
    <message id="video.archive.export_range">
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message id="video.archive.export">
        <source>Export range</source>
        <translation>Export range</translation>
    </message>
    <message id="gui.elements.playback.export_finished">
        <source>The export has finished. The files are in %1</source>
        <translation>The export has finished. The files are in %1</translation>
    </message>
    <message id="gui.elements.playback.open_folder">
        <source>Open folder</source>
        <translation>Open folder</translation>
    </message>
    <message id="video.grid.snapshot">
        <source>Snapshot</source>
        <translation>Snapshot</translation>
    </message>
    <message id="video.grid.sound">
        <source>Sound</source>
        <translation>Sound</translation>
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
        <translation>Focus</translation>
    </message>
    <message id="video.windows.tile">
        <source>Tile %1</source>
        <translation>Tile %1</translation>
    </message>
    <message id="video.windows.map_picture">
        <source>Map picture file</source>
        <translation>Map picture file</translation>
    </message>
    <message id="video.windows.load_picture">
        <source>Load picture</source>
        <translation>Load picture</translation>
    </message>
    <message id="video.windows.alarm_entry">
        <source>%1  %2 / %3: alarm %4</source>
        <translation>%1  %2 / %3: alarm %4</translation>
    </message>
    <message id="video.windows.connected">
        <source>Cameras connected: %1</source>
        <translation>Cameras connected: %1</translation>
    </message>
    <message id="wizards.smartwizard.title">
        <source>Set-up wizard</source>
        <translation>Set-up wizard</translation>
    </message>
    <message id="devices.firmware.stages.ready">
        <source>Ready</source>
        <translation>Ready</translation>
    </message>
    <message id="devices.firmware.stages.waiting">
        <source>Waiting</source>
        <translation>Waiting</translation>
    </message>
    <message id="wizards.smartwizard.status">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="wizards.smartwizard.qr_codes">
        <source>QR codes of the added devices:</source>
        <translation>QR codes of the added devices:</translation>
    </message>
    <message id="wizards.common.awaiting_wizard_interrupt">
        <source>Waiting for the running device jobs to end</source>
        <translation>Waiting for the running device jobs to end</translation>
    </message>
    <message id="devices.settings.title">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="devices.settings.general_settings">
        <source>General settings</source>
        <translation>General settings</translation>
    </message>
    <message id="devices.settings.cloud_information">
        <source>Cloud information</source>
        <translation>Cloud information</translation>
    </message>
    <message id="devices.settings.timezone.time_settings">
        <source>Time settings</source>
        <translation>Time settings</translation>
    </message>
    <message id="devices.settings.operating_mode">
        <source>Operating mode</source>
        <translation>Operating mode</translation>
    </message>
    <message id="devices.settings.remote_control">
        <source>Remote control</source>
        <translation>Remote control</translation>
    </message>
    <message id="devices.settings.general_settings.play_video">
        <source>Play video</source>
        <translation>Play video</translation>
    </message>
    <message id="devices.settings.storage">
        <source>Storage</source>
        <translation>Storage</translation>
    </message>
    <message id="devices.settings.storage.storage_management">
        <source>Storage management</source>
        <translation>Storage management</translation>
    </message>
    <message id="devices.settings.recording">
        <source>Recording</source>
        <translation>Recording</translation>
    </message>
    <message id="common.buttons.search">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="common.buttons.select_all">
        <source>Select all</source>
        <translation>Select all</translation>
    </message>
    <message id="common.buttons.select_none">
        <source>Select none</source>
        <translation>Select none</translation>
    </message>
    <message id="common.days.monday">
        <source>Monday</source>
        <translation>Monday</translation>
    </message>
    <message id="common.days.tuesday">
        <source>Tuesday</source>
        <translation>Tuesday</translation>
    </message>
    <message id="common.days.wednesday">
        <source>Wednesday</source>
        <translation>Wednesday</translation>
    </message>
    <message id="common.days.thursday">
        <source>Thursday</source>
        <translation>Thursday</translation>
    </message>
    <message id="common.days.friday">
        <source>Friday</source>
        <translation>Friday</translation>
    </message>
    <message id="common.days.saturday">
        <source>Saturday</source>
        <translation>Saturday</translation>
    </message>
    <message id="common.days.sunday">
        <source>Sunday</source>
        <translation>Sunday</translation>
    </message>
    <message id="common.days.all">
        <source>All days</source>
        <translation>All days</translation>
    </message>
    <message id="devices.settings.recording.disabled">
        <source>Disabled</source>
        <translation>Disabled</translation>
    </message>
    <message id="devices.settings.recording.manual">
        <source>Manual</source>
        <translation>Manual</translation>
    </message>
    <message id="devices.settings.recording.schedule">
        <source>Schedule</source>
        <translation>Schedule</translation>
    </message>
    <message id="devices.settings.recording.schedule1">
        <source>Period 1</source>
        <translation>Period 1</translation>
    </message>
    <message id="devices.settings.recording.schedule2">
        <source>Period 2</source>
        <translation>Period 2</translation>
    </message>
    <message id="devices.settings.recording.schedule3">
        <source>Period 3</source>
        <translation>Period 3</translation>
    </message>
    <message id="devices.settings.recording.schedule4">
        <source>Period 4</source>
        <translation>Period 4</translation>
    </message>
    <message id="devices.settings.recording.regular">
        <source>Continuous</source>
        <translation>Continuous</translation>
    </message>
    <message id="devices.settings.recording.motion">
        <source>Motion</source>
        <translation>Motion</translation>
    </message>
    <message id="devices.settings.recording.alarm">
        <source>Alarm</source>
        <translation>Alarm</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.all_cameras">
        <source>All cameras</source>
        <translation>All cameras</translation>
    </message>
    <message id="devices.settings.alarms.region">
        <source>Detection area</source>
        <translation>Detection area</translation>
    </message>
    <message id="devices.settings.alarms.schedule">
        <source>Schedule</source>
        <translation>Schedule</translation>
    </message>
    <message id="devices.settings.alarms.ptz">
        <source>PTZ action</source>
        <translation>PTZ action</translation>
    </message>
    <message id="devices.settings.alarms.ptz.none">
        <source>None</source>
        <translation>None</translation>
    </message>
    <message id="devices.settings.alarms.ptz.preset">
        <source>Go to preset</source>
        <translation>Go to preset</translation>
    </message>
    <message id="devices.settings.alarms.ptz.tour">
        <source>Run tour</source>
        <translation>Run tour</translation>
    </message>
    <message id="devices.settings.alarms.ptz.pattern">
        <source>Run pattern</source>
        <translation>Run pattern</translation>
    </message>
    <message id="devices.settings.alarms.record_channels">
        <source>Record on channels</source>
        <translation>Record on channels</translation>
    </message>
    <message id="devices.settings.alarms.send_email">
        <source>Send e-mail</source>
        <translation>Send e-mail</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity.0">
        <source>Lowest</source>
        <translation>Lowest</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity.1">
        <source>Low</source>
        <translation>Low</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity.2">
        <source>Medium</source>
        <translation>Medium</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity.3">
        <source>Higher</source>
        <translation>Higher</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity.4">
        <source>High</source>
        <translation>High</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity.5">
        <source>Highest</source>
        <translation>Highest</translation>
    </message>
    <message id="devices.settings.config.reboot_required">
        <source>The device restarts to apply the new mode</source>
        <translation>The device restarts to apply the new mode</translation>
    </message>
    <message id="devices.settings.log.search.skip_system_events">
        <source>Skip system events</source>
        <translation>Skip system events</translation>
    </message>
    <message id="devices.settings.operating_mode.max_play_channels">
        <source>Channels played back at once</source>
        <translation>Channels played back at once</translation>
    </message>
    <message id="devices.settings.users">
        <source>Users</source>
        <translation>Users</translation>
    </message>
    <message id="common.buttons.change_password">
        <source>Change password</source>
        <translation>Change password</translation>
    </message>
    <message id="devices.settings.std.database">
        <source>Person database</source>
        <translation>Person database</translation>
    </message>
    <message id="devices.settings.user_management">
        <source>User management</source>
        <translation>User management</translation>
    </message>
    <message id="devices.settings.networking.network_settings">
        <source>Network settings</source>
        <translation>Network settings</translation>
    </message>
    <message id="devices.settings.networking.wifi_settings">
        <source>Wi-Fi settings</source>
        <translation>Wi-Fi settings</translation>
    </message>
    <message id="devices.settings.video_settings">
        <source>Video settings</source>
        <translation>Video settings</translation>
    </message>
    <message id="devices.settings.video_settings.camera_names">
        <source>Camera names</source>
        <translation>Camera names</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels">
        <source>IP channels</source>
        <translation>IP channels</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.status.ok">
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.status.none">
        <source>Not connected</source>
        <translation>Not connected</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.status.error">
        <source>Connection error</source>
        <translation>Connection error</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.status">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.protocol">
        <source>Protocol</source>
        <translation>Protocol</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.ip_address">
        <source>IP address</source>
        <translation>IP address</translation>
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
        <translation>Main stream</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.sub_stream">
        <source>Sub stream</source>
        <translation>Sub stream</translation>
    </message>
    <message id="devices.settings.video_settings.digital_channels.wrong_address">
        <source>The IP address must be four numbers from 0 to 255</source>
        <translation>The IP address must be four numbers from 0 to 255</translation>
    </message>
    <message id="devices.settings.networking.subnet_mask">
        <source>Subnet mask</source>
        <translation>Subnet mask</translation>
    </message>
    <message id="devices.settings.networking.gateway">
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message id="Native">
        <source>Native</source>
        <translation>Native</translation>
    </message>
    <message id="Onvif">
        <source>ONVIF</source>
        <translation>ONVIF</translation>
    </message>
    <message id="common.buttons.refresh">
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message id="common.buttons.edit">
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message id="common.buttons.connect">
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message id="user.credentials.password">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="devices.settings.video_parameters">
        <source>Image parameters</source>
        <translation>Image parameters</translation>
    </message>
    <message id="devices.settings.alarms">
        <source>Alarms</source>
        <translation>Alarms</translation>
    </message>
    <message id="devices.settings.alarms.motion_detection">
        <source>Motion detection</source>
        <translation>Motion detection</translation>
    </message>
    <message id="devices.settings.maintenance">
        <source>Maintenance</source>
        <translation>Maintenance</translation>
    </message>
    <message id="devices.settings.log">
        <source>Device log</source>
        <translation>Device log</translation>
    </message>
    <message id="devices.settings.maintenance.service">
        <source>Service</source>
        <translation>Service</translation>
    </message>
    <message id="devices.settings.maintenance.firmware_upgrade">
        <source>Firmware upgrade</source>
        <translation>Firmware upgrade</translation>
    </message>
    <message id="devices.settings.maintenance.reboot">
        <source>Reboot now</source>
        <translation>Reboot now</translation>
    </message>
    <message id="devices.settings.maintenance.factory_reset">
        <source>Restore factory defaults</source>
        <translation>Restore factory defaults</translation>
    </message>
    <message id="devices.firmware.stages.rebooting">
        <source>Rebooting the device...</source>
        <translation>Rebooting the device...</translation>
    </message>
    <message id="devices.firmware.stages.resetting">
        <source>Restoring the factory defaults...</source>
        <translation>Restoring the factory defaults...</translation>
    </message>
    <message id="devices.settings.config.write_config_success">
        <source>The settings were written</source>
        <translation>The settings were written</translation>
    </message>
    <message id="devices.settings.cloud_information.mac">
        <source>MAC address</source>
        <translation>MAC address</translation>
    </message>
    <message id="devices.settings.cloud_information.model">
        <source>Model</source>
        <translation>Model</translation>
    </message>
    <message id="devices.settings.cloud_information.firmware">
        <source>Firmware</source>
        <translation>Firmware</translation>
    </message>
    <message id="devices.settings.cloud_information.protocol">
        <source>Cloud protocol</source>
        <translation>Cloud protocol</translation>
    </message>
    <message id="devices.settings.cloud_information.driver">
        <source>Cloud driver</source>
        <translation>Cloud driver</translation>
    </message>
    <message id="devices.settings.cloud_information.latest">
        <source>up to date</source>
        <translation>up to date</translation>
    </message>
    <message id="devices.settings.cloud_information.web_access">
        <source>Web access</source>
        <translation>Web access</translation>
    </message>
    <message id="devices.settings.cloud_information.open_web_access">
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message id="devices.settings.cloud_information.web_access_question">
        <source>Open the device's web interface through the cloud?</source>
        <translation>Open the device's web interface through the cloud?</translation>
    </message>
    <message id="devices.settings.cloud_information.web_access_failed">
        <source>The cloud gave no web address</source>
        <translation>The cloud gave no web address</translation>
    </message>
    <message id="devices.settings.cloud_information.web_access_success">
        <source>Opening the web interface</source>
        <translation>Opening the web interface</translation>
    </message>
    <message id="common.buttons.retry">
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message id="common.buttons.continue">
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message id="user.credentials.login">
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message id="user.credentials.current_password">
        <source>Current password</source>
        <translation>Current password</translation>
    </message>
    <message id="user.credentials.new_password">
        <source>New password</source>
        <translation>New password</translation>
    </message>
    <message id="user.credentials.confirm_password">
        <source>Confirm the new password</source>
        <translation>Confirm the new password</translation>
    </message>
    <message id="user.credentials.errors.passwords_do_not_match">
        <source>The passwords do not match</source>
        <translation>The passwords do not match</translation>
    </message>
    <message id="devices.settings.channel">
        <source>Channel</source>
        <translation>Channel</translation>
    </message>
    <message id="common.buttons.rename">
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message id="common.buttons.add">
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message id="devices.settings.user_management.groups">
        <source>Groups</source>
        <translation>Groups</translation>
    </message>
    <message id="devices.settings.user_management.users">
        <source>Users</source>
        <translation>Users</translation>
    </message>
    <message id="devices.settings.user_management.rights">
        <source>Rights</source>
        <translation>Rights</translation>
    </message>
    <message id="devices.settings.user_management.enabled">
        <source>Enabled</source>
        <translation>Enabled</translation>
    </message>
    <message id="devices.settings.user_management.add_user">
        <source>New user (and new group)</source>
        <translation>New user (and new group)</translation>
    </message>
    <message id="devices.settings.user_management.notifications.error">
        <source>The device did not accept the change</source>
        <translation>The device did not accept the change</translation>
    </message>
    <message id="devices.settings.user_management.notifications.cannot_delete_non_empty_group">
        <source>A group that still has users cannot be deleted</source>
        <translation>A group that still has users cannot be deleted</translation>
    </message>
    <!-- Firmware, network, Wi-Fi, time and storage pages -->
    <message id="devices.firmware.stages.downloading">
        <source>Downloading</source>
        <translation>Downloading</translation>
    </message>
    <message id="devices.firmware.stages.uploading">
        <source>Uploading</source>
        <translation>Uploading</translation>
    </message>
    <message id="devices.firmware.stages.upgrading">
        <source>Upgrading</source>
        <translation>Upgrading</translation>
    </message>
    <message id="devices.firmware.stages.complete">
        <source>Firmware upgrade complete</source>
        <translation>Firmware upgrade complete</translation>
    </message>
    <message id="devices.firmware.errors.upgrade_failed">
        <source>The firmware upgrade failed</source>
        <translation>The firmware upgrade failed</translation>
    </message>
    <message id="devices.firmware.errors.firmware_not_found">
        <source>No firmware was found for this device</source>
        <translation>No firmware was found for this device</translation>
    </message>
    <message id="devices.firmware.errors.service_is_not_reachable">
        <source>The firmware server cannot be reached</source>
        <translation>The firmware server cannot be reached</translation>
    </message>
    <message id="devices.firmware.auto_upgrade">
        <source>Upgrade from the server</source>
        <translation>Upgrade from the server</translation>
    </message>
    <message id="devices.firmware.manual_upgrade">
        <source>Upgrade from a file</source>
        <translation>Upgrade from a file</translation>
    </message>
    <message id="devices.settings.networking.dhcp">
        <source>DHCP</source>
        <translation>DHCP</translation>
    </message>
    <message id="devices.settings.networking.wifi">
        <source>Wi-Fi</source>
        <translation>Wi-Fi</translation>
    </message>
    <message id="devices.settings.networking.ip_address">
        <source>IP address</source>
        <translation>IP address</translation>
    </message>
    <message id="devices.settings.networking.default_gateway">
        <source>Default gateway</source>
        <translation>Default gateway</translation>
    </message>
    <message id="devices.settings.networking.dns1">
        <source>Primary DNS</source>
        <translation>Primary DNS</translation>
    </message>
    <message id="devices.settings.networking.dns2">
        <source>Secondary DNS</source>
        <translation>Secondary DNS</translation>
    </message>
    <message id="devices.settings.networking.network_name">
        <source>Network name</source>
        <translation>Network name</translation>
    </message>
    <message id="devices.settings.timezone.time_zone">
        <source>Time zone</source>
        <translation>Time zone</translation>
    </message>
    <message id="devices.settings.timezone.ntp">
        <source>Set the time by NTP</source>
        <translation>Set the time by NTP</translation>
    </message>
    <message id="devices.settings.timezone.ntp_server">
        <source>NTP server</source>
        <translation>NTP server</translation>
    </message>
    <message id="devices.settings.timezone.date">
        <source>Date</source>
        <translation>Date</translation>
    </message>
    <message id="devices.settings.timezone.time">
        <source>Time</source>
        <translation>Time</translation>
    </message>
    <message id="devices.settings.timezone.dst">
        <source>Daylight saving time</source>
        <translation>Daylight saving time</translation>
    </message>
    <message id="devices.settings.timezone.detect">
        <source>Take from this computer</source>
        <translation>Take from this computer</translation>
    </message>
    <message id="devices.settings.storage.disk">
        <source>Disk</source>
        <translation>Disk</translation>
    </message>
    <message id="devices.settings.storage.partition">
        <source>Partition</source>
        <translation>Partition</translation>
    </message>
    <message id="devices.settings.storage.state">
        <source>State</source>
        <translation>State</translation>
    </message>
    <message id="devices.settings.storage.total">
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message id="devices.settings.storage.free">
        <source>Free</source>
        <translation>Free</translation>
    </message>
    <message id="devices.settings.storage.format">
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message id="devices.settings.storage.formatting">
        <source>Formatting the disk</source>
        <translation>Formatting the disk</translation>
    </message>
    <message id="devices.settings.storage.status.ok">
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message id="devices.settings.storage.status.full">
        <source>Full</source>
        <translation>Full</translation>
    </message>
    <message id="devices.settings.storage.status.error">
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message id="wizards.smartwizard.preview">
        <source>Preview</source>
        <translation>Preview</translation>
    </message>
    <message id="wizards.smartwizard.preview_play">
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message id="wizards.smartwizard.operating_mode">
        <source>Operating mode</source>
        <translation>Operating mode</translation>
    </message>
    <message id="common.buttons.wizard_next">
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message id="wizards.smartwizard.stage_running">
        <source>running</source>
        <translation>running</translation>
    </message>
    <message id="wizards.smartwizard.stage_done">
        <source>done</source>
        <translation>done</translation>
    </message>
    <message id="wizards.smartwizard.stage_failed">
        <source>failed</source>
        <translation>failed</translation>
    </message>
    <message id="wizards.smartwizard.stages.static_ip">
        <source>Static addresses for the checked devices</source>
        <translation>Static addresses for the checked devices</translation>
    </message>
    <message id="wizards.smartwizard.range_start">
        <source>First address</source>
        <translation>First address</translation>
    </message>
    <message id="wizards.smartwizard.range_end">
        <source>Last address</source>
        <translation>Last address</translation>
    </message>
    <message id="devices.settings.network.gateway">
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message id="devices.settings.network.netmask">
        <source>Subnet mask</source>
        <translation>Subnet mask</translation>
    </message>
    <message id="devices.settings.network.dns1">
        <source>First DNS server</source>
        <translation>First DNS server</translation>
    </message>
    <message id="devices.settings.network.dns2">
        <source>Second DNS server</source>
        <translation>Second DNS server</translation>
    </message>
    <message id="wizards.smartwizard.stages.new_password">
        <source>New password for the checked devices</source>
        <translation>New password for the checked devices</translation>
    </message>
    <message id="wizards.smartwizard.repeat_password">
        <source>Repeat the password</source>
        <translation>Repeat the password</translation>
    </message>
    <message id="wizards.smartwizard.passwords_differ">
        <source>The passwords do not match</source>
        <translation>The passwords do not match</translation>
    </message>
    <message id="wizards.smartwizard.date">
        <source>Date (dd.MM.yyyy)</source>
        <translation>Date (dd.MM.yyyy)</translation>
    </message>
    <message id="wizards.smartwizard.time">
        <source>Time (hh:mm)</source>
        <translation>Time (hh:mm)</translation>
    </message>
    <message id="wizards.smartwizard.daylight_saving">
        <source>Daylight saving time</source>
        <translation>Daylight saving time</translation>
    </message>
    <message id="wizards.smartwizard.stages.recording_settings.all_day_recording">
        <source>All-day recording</source>
        <translation>All-day recording</translation>
    </message>
    <message id="wizards.smartwizard.stages.recording_settings.only_motion">
        <source>Recording on motion only</source>
        <translation>Recording on motion only</translation>
    </message>
    <message id="wizards.smartwizard.stages.operating_mode">
        <source>Operating mode of the recorder</source>
        <translation>Operating mode of the recorder</translation>
    </message>
    <message id="wizards.smartwizard.mode">
        <source>Mode</source>
        <translation>Mode</translation>
    </message>
    <message id="wizards.smartwizard.playback_channels">
        <source>Playback channels</source>
        <translation>Playback channels</translation>
    </message>
    <message id="wizards.smartwizard.ip_channels">
        <source>IP channels</source>
        <translation>IP channels</translation>
    </message>
    <message id="wizards.smartwizard.analog_channel">
        <source>Analog channel</source>
        <translation>Analog channel</translation>
    </message>
    <message id="wizards.smartwizard.apply">
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message id="wizards.smartwizard.stages.ip_channels">
        <source>IP channels of the recorder</source>
        <translation>IP channels of the recorder</translation>
    </message>
    <message id="wizards.smartwizard.choose_mode">
        <source>What do you want to set up?</source>
        <translation>What do you want to set up?</translation>
    </message>
    <message id="wizards.smartwizard.mode_recorder">
        <source>A recorder with its cameras</source>
        <translation>A recorder with its cameras</translation>
    </message>
    <message id="wizards.smartwizard.mode_cameras">
        <source>Cameras only</source>
        <translation>Cameras only</translation>
    </message>
    <message id="wizards.smartwizard.finished">
        <source>The set-up is finished</source>
        <translation>The set-up is finished</translation>
    </message>
    <message id="wizards.smartwizard.status.rebooting">
        <source>Rebooting</source>
        <translation>Rebooting</translation>
    </message>
    <message id="wizards.smartwizard.status.storage_not_found">
        <source>No storage</source>
        <translation>No storage</translation>
    </message>
    <message id="wizards.smartwizard.status.not_supported">
        <source>Not supported</source>
        <translation>Not supported</translation>
    </message>
    <message id="wizards.smartwizard.status.firmware_not_found">
        <source>No firmware found</source>
        <translation>No firmware found</translation>
    </message>
    <message id="wizards.smartwizard.status.firmware_service">
        <source>Firmware service not reachable</source>
        <translation>Firmware service not reachable</translation>
    </message>
    <message id="wizards.smartwizard.status.firmware_failed">
        <source>Firmware upgrade failed</source>
        <translation>Firmware upgrade failed</translation>
    </message>
    <message id="wizards.smartwizard.status.firmware_running">
        <source>Upgrading the firmware</source>
        <translation>Upgrading the firmware</translation>
    </message>
    <message id="devices.settings.std.id">
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message id="devices.settings.std.ic">
        <source>IC number</source>
        <translation>IC number</translation>
    </message>
    <message id="devices.settings.std.type">
        <source>List</source>
        <translation>List</translation>
    </message>
    <message id="devices.settings.std.name">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="devices.settings.std.accn">
        <source>Card</source>
        <translation>Card</translation>
    </message>
    <message id="devices.settings.std.gender">
        <source>Gender</source>
        <translation>Gender</translation>
    </message>
    <message id="devices.settings.std.photo">
        <source>Photo</source>
        <translation>Photo</translation>
    </message>
    <message id="devices.settings.std.reg_time">
        <source>Registered</source>
        <translation>Registered</translation>
    </message>
    <message id="devices.settings.std.birthday">
        <source>Birthday</source>
        <translation>Birthday</translation>
    </message>
    <message id="devices.settings.std.cert_type">
        <source>Certificate</source>
        <translation>Certificate</translation>
    </message>
    <message id="devices.settings.std.id_number">
        <source>ID number</source>
        <translation>ID number</translation>
    </message>
    <message id="devices.settings.std.phone_number">
        <source>Phone</source>
        <translation>Phone</translation>
    </message>
    <message id="devices.settings.std.nation">
        <source>Nation</source>
        <translation>Nation</translation>
    </message>
    <message id="devices.settings.std.city">
        <source>City</source>
        <translation>City</translation>
    </message>
    <message id="devices.settings.std.address">
        <source>Address</source>
        <translation>Address</translation>
    </message>
    <message id="devices.settings.std.note">
        <source>Note</source>
        <translation>Note</translation>
    </message>
    <message id="devices.settings.std.lists.white">
        <source>White list</source>
        <translation>White list</translation>
    </message>
    <message id="devices.settings.std.lists.vip">
        <source>VIP list</source>
        <translation>VIP list</translation>
    </message>
    <message id="user.gender.not_defined">
        <source>Not defined</source>
        <translation>Not defined</translation>
    </message>
    <message id="user.gender.male">
        <source>Male</source>
        <translation>Male</translation>
    </message>
    <message id="user.gender.female">
        <source>Female</source>
        <translation>Female</translation>
    </message>
    <message id="devices.getUserDatabase">
        <source>Reading the person database...</source>
        <translation>Reading the person database...</translation>
    </message>
    <message id="devices.getUserDatabase.error">
        <source>The person database could not be read</source>
        <translation>The person database could not be read</translation>
    </message>
    <message id="devices.addPersonToUserDatabase.error">
        <source>The person could not be added</source>
        <translation>The person could not be added</translation>
    </message>
    <message id="devices.editPersonInUserDatabase.error">
        <source>The person could not be changed</source>
        <translation>The person could not be changed</translation>
    </message>
    <message id="devices.deletePersonFromUserDatabase.error">
        <source>The person could not be deleted</source>
        <translation>The person could not be deleted</translation>
    </message>
    <message id="app.cloud.send_code">
        <source>Send a code</source>
        <translation>Send a code</translation>
    </message>
    <message id="app.cloud.code_sent">
        <source>A code was sent to the e-mail address</source>
        <translation>A code was sent to the e-mail address</translation>
    </message>
    <message id="app.cloud.new_password">
        <source>New password</source>
        <translation>New password</translation>
    </message>
    <message id="app.cloud.recover">
        <source>Recover</source>
        <translation>Recover</translation>
    </message>
    <message id="app.cloud.password_recovered">
        <source>The password was changed: the account can log in with it</source>
        <translation>The password was changed: the account can log in with it</translation>
    </message>
    <message id="app.cloud.current_password">
        <source>Current password</source>
        <translation>Current password</translation>
    </message>
    <message id="app.cloud.change_password">
        <source>Change password</source>
        <translation>Change password</translation>
    </message>
    <message id="devices.settings.user_management.notifications.success">
        <source>The password was changed</source>
        <translation>The password was changed</translation>
    </message>
    <message id="video.grid.brightness">
        <source>Brightness</source>
        <translation>Brightness</translation>
    </message>
    <message id="video.grid.contrast">
        <source>Contrast</source>
        <translation>Contrast</translation>
    </message>
    <message id="video.grid.alarm">
        <source>Alarm %1</source>
        <translation>Alarm %1</translation>
    </message>
    <message id="video.archive.cloud">
        <source>Cloud archive</source>
        <translation>Cloud archive</translation>
    </message>
    <message id="video.archive.device">
        <source>Device archive</source>
        <translation>Device archive</translation>
    </message>
    <message id="devices.settings.video.device">
        <source>Device</source>
        <translation>Device</translation>
    </message>
    <message id="devices.settings.video.address">
        <source>Address</source>
        <translation>Address</translation>
    </message>
    <message id="devices.settings.video.channels">
        <source>Channels</source>
        <translation>Channels</translation>
    </message>
    <message id="devices.settings.video.hint">
        <source>The channels of the device play live in the video grid.</source>
        <translation>The channels of the device play live in the video grid.</translation>
    </message>
    <message id="devices.settings.video.show">
        <source>Show the live video</source>
        <translation>Show the live video</translation>
    </message>
    <message id="devices.settings.user_management.filter_groups">
        <source>Filter the groups</source>
        <translation>Filter the groups</translation>
    </message>
    <message id="devices.settings.user_management.filter_users">
        <source>Filter the users</source>
        <translation>Filter the users</translation>
    </message>
    <message id="devices.settings.user_management.group_name">
        <source>Selected group</source>
        <translation>Selected group</translation>
    </message>
    <message id="devices.settings.user_management.new_group_name">
        <source>New name of the group</source>
        <translation>New name of the group</translation>
    </message>
    <message id="devices.settings.user_management.user_name">
        <source>User name</source>
        <translation>User name</translation>
    </message>
    <message id="devices.settings.user_management.group">
        <source>Group</source>
        <translation>Group</translation>
    </message>
    <message id="devices.settings.user_management.password">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="devices.settings.user_management.password_unchanged">
        <source>New password (empty: unchanged)</source>
        <translation>New password (empty: unchanged)</translation>
    </message>
    <message id="devices.settings.user_management.new_user_name">
        <source>Name of the new user</source>
        <translation>Name of the new user</translation>
    </message>
    <message id="devices.settings.user_management.new_group_optional">
        <source>New group for the user (optional)</source>
        <translation>New group for the user (optional)</translation>
    </message>
    <message id="devices.settings.user_management.new_rights">
        <source>Rights of the new user or group</source>
        <translation>Rights of the new user or group</translation>
    </message>
    <message id="wizards.smartwizard.device_settings">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="wizards.smartwizard.qr_show">
        <source>Show QR code</source>
        <translation>Show QR code</translation>
    </message>
    <message id="wizards.smartwizard.qr_hide">
        <source>Hide QR code</source>
        <translation>Hide QR code</translation>
    </message>
    <message id="devices.settings.recording.mode">
        <source>Recording</source>
        <translation>Recording</translation>
    </message>
    <message id="devices.settings.recording.day">
        <source>Day</source>
        <translation>Day</translation>
    </message>
    <message id="devices.settings.recording.from">
        <source>from</source>
        <translation>from</translation>
    </message>
    <message id="devices.settings.recording.to">
        <source>to</source>
        <translation>to</translation>
    </message>
    <message id="devices.settings.alarms.sensitivity">
        <source>Sensitivity</source>
        <translation>Sensitivity</translation>
    </message>
    <message id="devices.settings.log.from">
        <source>From</source>
        <translation>From</translation>
    </message>
    <message id="devices.settings.log.to">
        <source>To</source>
        <translation>To</translation>
    </message>
</context>
</TS>
