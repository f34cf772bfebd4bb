#pragma once
// A namer that keeps each address's name once asked: a trace names the same addresses many
// times (each candidate, its callee, every link the chains test), and the threads of one
// report share most of their code. Made for one report, so no name outlives the modules it
// was read from; the rest is passed on.
#include <unordered_map>

#include "StackSeams.h"

class TMemoNamer : public ICodeNamer {
public:
    explicit TMemoNamer(const ICodeNamer& namer) : namer_(namer) {}
    std::optional<TCodeName> Name(TItemAddress address) const override;
    UnicodeString ModuleNote(TItemAddress address) const override { return namer_.ModuleNote(address); }
    void Prepare() const override { namer_.Prepare(); }
    bool InModuleData(TItemAddress address) const override { return namer_.InModuleData(address); }
    void ForEachFunction(const TFunctionVisitor& visit) const override { namer_.ForEachFunction(visit); }

private:
    const ICodeNamer& namer_;
    mutable std::unordered_map<TItemAddress, std::optional<TCodeName>> names_;
};
