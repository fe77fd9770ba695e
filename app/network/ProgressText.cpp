#include "network/ProgressText.h"

#include "engine/Taal.h"

#include <algorithm>

namespace zendpost {

namespace {

// Whole tens of percent, as the panel shows them; never past 100.
std::int64_t TensOfPercent(std::int64_t position, std::int64_t length)
{
    if (position >= length) return 100;
    if (position <= 0) return 0;
    return std::min<std::int64_t>(100, position * 10 / length * 10);
}

std::string PercentAndKilobytes(std::int64_t position, std::int64_t length)
{
    return std::to_string(TensOfPercent(position, length)) + "% / " + std::to_string(length / 1024) + " kB";
}

} // namespace

bool ReceiveProgressIsAlive(std::int32_t operation, std::int32_t status, std::int32_t messageNumber)
{
    return messageNumber > 0 && operation == kPopOperationReceive && status == kPopStatusMessage;
}

std::string ReceiveProgressText(std::int32_t operation, std::int32_t status, std::int32_t messageNumber,
                                std::int64_t position, std::int32_t lBerichtLengte, std::int32_t messageCount)
{
    if (messageNumber <= 0 || operation != kPopOperationReceive) return {};
    if (status == kPopStatusHeader) return TaalText("PROGRES2", "Header: ") + std::to_string(messageNumber);
    if (status != kPopStatusMessage) return {};

    std::string text = TaalText("PROGRES1", "Message ") + std::to_string(messageNumber) + " / " +
                       std::to_string(messageCount);
    if (lBerichtLengte > 0) text += ", (" + PercentAndKilobytes(position, lBerichtLengte) + ")";
    return text;
}

bool SendProgressIsAlive(std::int32_t operation)
{
    return operation == kSmtpOperationSend;
}

std::string SendProgressText(std::int32_t operation, std::int32_t /*status*/, std::int64_t position,
                             std::int64_t length)
{
    if (operation != kSmtpOperationSend) return {};
    if (length <= 0) return TaalText("PROGRES3", "Verstuur: ") + std::to_string(position) + " bytes";
    return TaalText("PROGRES3", "Verstuur: ") + PercentAndKilobytes(position, length);
}

} // namespace zendpost
