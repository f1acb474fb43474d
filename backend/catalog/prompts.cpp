#include "prompts.h"

#include "catalog.h"

#include <cstdio>

namespace plinkard {

namespace {

// Without a window or a terminal to ask, messages go to standard error and
// every question is answered with Cancel.
class StderrPrompts : public Prompts {
public:
    void MsgBox(const QString& text) override {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
};

StderrPrompts defaultPrompts;
Prompts* installed = nullptr;

Prompts& current() {
    return installed ? *installed : defaultPrompts;
}

} // namespace

bool Prompts::Question(const QString& text, const QString&, const QString&, Default) {
    MsgBox(text);
    return false;
}

int Prompts::Choice(const QString& text, const QStringList&, int fallback) {
    MsgBox(text);
    return fallback;
}

Prompts* SetPrompts(Prompts* prompts) {
    return std::exchange(installed, prompts);
}

Prompts* CurrentPrompts() {
    return &current();
}

void MsgBox(const QString& text) {
    CatalogDb.Commit();
    current().MsgBox(text);
}

QString InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) {
    CatalogDb.Commit();
    return current().InputBox(prompt, title, defaultAnswer);
}

bool Question(const QString& text, const QString& accept, const QString& reject,
              Prompts::Default byDefault) {
    CatalogDb.Commit();
    return current().Question(text, accept, reject, byDefault);
}

int Choice(const QString& text, const QStringList& choices, int fallback) {
    CatalogDb.Commit();
    const int answer = current().Choice(text, choices, fallback);
    // An answer outside the choices is no answer: the safe one.
    return answer >= 0 && answer < choices.size() ? answer : fallback;
}

} // namespace plinkard
