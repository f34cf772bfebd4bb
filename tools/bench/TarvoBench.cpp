// Measures qGetInputs calls per second against the module simulator and, on the same link
// in the same run, the same exchange made directly with Conduvex's ciSndGetVantel97 (and
// ciRead to take the answer), the two taking turns in short rounds; medians of the rounds are
// compared. The stack pauses 1 ms after each exchange, so its goal is the direct exchange plus
// that pause, plus 10%; what a 1 ms pause really takes here is measured too. A host's view:
// both libraries are loaded by name and reached through their exports only.
//
//   TarvoBench.exe [seconds per road]      (run under Wine with WINEPREFIX set)
#include "support/ModuleSimulator.h"
#include "BenchSupport.h"
#include "conduvex.h"
#include "iobrant.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kComPort = 44;
constexpr double kDefaultSeconds = 3.0;
constexpr uint8_t kAddress = 1;
constexpr uint32_t kTimeoutMs = 1000;
constexpr int kRounds = 6;
constexpr double kPauseMs = 1.0;
constexpr double kOverheadAllowance = 0.10;
constexpr int kPauseSamples = 200;

double MsPerCall(double callsPerSecond)
{
    return callsPerSecond > 0 ? 1000.0 / callsPerSecond : 0.0;
}

// What Sleep(1) takes on this machine.
double MeasuredPauseMs()
{
    const double start = NowMs();
    for (int i = 0; i < kPauseSamples; ++i)
        Sleep(1);
    return (NowMs() - start) / kPauseSamples;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : kDefaultSeconds;
    TModuleSimulator simulator(kComPort, "--address 1 --inputs 16 --outputs 8");
    if (!simulator.Failure().empty()) {
        std::printf("module simulator: %s\n", simulator.Failure().c_str());
        return 1;
    }
    const HMODULE conduvex = LoadLibraryA("Conduvex.dll");
    const HMODULE iobrant = LoadLibraryA("Iobrant.dll");
    const auto ciCreate = Bind<PFN_ciCreate>(conduvex, "ciCreate");
    const auto ciOpen = Bind<PFN_ciOpen>(conduvex, "ciOpen");
    const auto ciRelease = Bind<PFN_ciRelease>(conduvex, "ciRelease");
    const auto ciSndGetVantel97 = Bind<PFN_ciSndGetVantel97>(conduvex, "ciSndGetVantel97");
    const auto ciRead = Bind<PFN_ciRead>(conduvex, "ciRead");
    const auto qCreateTarvoCI = Bind<PFN_qCreateTarvoCI>(iobrant, "qCreateTarvoCI");
    const auto qGetInputs = Bind<PFN_qGetInputs>(iobrant, "qGetInputs");
    const auto qReleaseTarvo = Bind<PFN_qReleaseTarvo>(iobrant, "qReleaseTarvo");
    if (!ciCreate || !ciOpen || !ciRelease || !ciSndGetVantel97 || !ciRead || !qCreateTarvoCI || !qGetInputs ||
        !qReleaseTarvo) {
        std::printf("Conduvex.dll or Iobrant.dll is missing or lacks an export\n");
        return 1;
    }
    const CI_HANDLE link = ciCreate(simulator.ConnectionString().c_str());
    if (link == 0 || ciOpen(link) != CI_OK) {
        std::printf("cannot open %s\n", simulator.ConnectionString().c_str());
        return 1;
    }
    const Q_HANDLE tarvo = qCreateTarvoCI(link, "ADDR=1");

    const std::string request = ReadInputsFrame(kAddress);
    std::vector<double> stackRates;
    std::vector<double> directRates;
    for (int round = 0; round < kRounds; ++round) {
        stackRates.push_back(Measure(seconds / kRounds, [&] {
                                 uint8_t states[16];
                                 int32_t count = sizeof(states);
                                 return qGetInputs(tarvo, states, &count) == Q_OK;
                             }).callsPerSecond);
        directRates.push_back(Measure(seconds / kRounds, [&] {
                                  return SendAndReadAnswer(ciSndGetVantel97, ciRead, link, request, kTimeoutMs);
                              }).callsPerSecond);
    }
    const double stackMs = MsPerCall(Median(stackRates));
    const double directMs = MsPerCall(Median(directRates));
    const double pauseMs = MeasuredPauseMs();
    const double goalMs = (directMs + kPauseMs) * (1 + kOverheadAllowance);
    const bool measured = *std::min_element(stackRates.begin(), stackRates.end()) > 0 &&
                          *std::min_element(directRates.begin(), directRates.end()) > 0;

    std::printf("Link: %s, module simulator with 16 inputs; %d rounds of each, taking turns, medians\n",
                simulator.ConnectionString().c_str(), kRounds);
    std::printf("qGetInputs through Iobrant:     %8.3f ms per call\n", stackMs);
    std::printf("ciSndGetVantel97 + ciRead:      %8.3f ms per call\n", directMs);
    std::printf("the stack adds %.3f ms; its 1 ms pause takes %.3f ms here\n", stackMs - directMs, pauseMs);
    std::printf("goal: at most the direct exchange plus the 1 ms pause, plus %.0f%%: %.3f ms: %s\n",
                100 * kOverheadAllowance, goalMs, Verdict(measured && stackMs <= goalMs));
    qReleaseTarvo(tarvo);
    ciRelease(link);
    FreeLibrary(iobrant);
    FreeLibrary(conduvex);
    return measured ? 0 : 1;
}
