#pragma once
// What the command layer installs in the session's channel opening: the query and
// configuration-set request senders, the control requests channel opening does not
// send itself, and the search channels' reply handler. Installed once by the SDK
// object's configuration manager.
void InstallCommandHooks();
