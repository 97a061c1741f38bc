#pragma once
// The set direction of these mappings' records: one writer per configuration name
// (message 1040), registered with the set builder when the command hooks go in.
void RegisterConfigurationWriters();
