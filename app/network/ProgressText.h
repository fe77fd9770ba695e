#pragma once
// The progress texts of status panel 1, built from the mail components' progress reports.

#include "network/transfer/MailClientCodes.h"

#include <cstdint>
#include <string>

namespace zendpost {

// A receive report: "Header: 3", or "Message 3 / 10" and, when the message size is known,
// ", (40% / 123 kB)". Empty for other reports and for message numbers of 0 or less.
std::string ReceiveProgressText(std::int32_t operation, std::int32_t status, std::int32_t messageNumber,
                                std::int64_t position, std::int32_t lBerichtLengte, std::int32_t messageCount);
// Whether a receive report shows that the transfer is alive (it moves the stop deadline).
bool ReceiveProgressIsAlive(std::int32_t operation, std::int32_t status, std::int32_t messageNumber);

// A send report: "Verstuur: 40% / 123 kB", or "Verstuur: 512 bytes" without a known length.
// Empty for other operations.
std::string SendProgressText(std::int32_t operation, std::int32_t status, std::int64_t position,
                             std::int64_t length);
bool SendProgressIsAlive(std::int32_t operation);

} // namespace zendpost
