#pragma once

// Removes the driver's service keys from the registry after a failed start. Errors are ignored.
void DeleteDriverServiceKeys();
