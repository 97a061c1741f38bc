#pragma once
// The search channels' readers of the records of these mappings: configuration gets
// (one record, or per channel), abilities, channel titles, people-counting pages
// and the record-storage reply. Registered once, when the command hooks go in.
void RegisterConfigurationReaders();
// The list abilities, the keyboard protocols, the access points and the maker
// (ability_list_readers); called by RegisterConfigurationReaders.
void RegisterAbilityListReaders();
