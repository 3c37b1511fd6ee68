// BControl: a view that is also an invoker.
#ifndef _CONTROL_H
#define _CONTROL_H

#include <Invoker.h>
#include <View.h>

#include <string>

#pragma GCC visibility push(default)

class BControl : public BView, public BInvoker {
public:
    // The BInvoker base owns the message, so a caller must not delete it after handing it over
    // here.
    BControl(const char* name, const char* label, BMessage* message, uint32 flags);
    ~BControl() override;

    virtual void SetLabel(const char* string);
    const char* Label() const;

private:
    std::string fLabel;
};

#pragma GCC visibility pop

#endif
