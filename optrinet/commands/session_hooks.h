#pragma once
// What the command layer installs in the session's channel opening: the query and
// configuration-set request senders and the search channels' reply handler.
// Installed once by the SDK object's configuration manager; the control sender
// stays as it is.
void InstallCommandHooks();
