// Numbers in the logger's text files always have a decimal point. The programs may switch the
// process to the user's locale (Qt does), so the text writers and readers print and parse in the
// C locale for the duration of a call, on the calling thread only.
#ifndef MERIX_C_NUMERIC_H
#define MERIX_C_NUMERIC_H

#include <clocale>
#include <locale.h>

class CNumericLocale {
public:
    CNumericLocale()
    {
        c_ = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
        if (c_) old_ = uselocale(c_);
    }
    ~CNumericLocale()
    {
        if (!c_) return;
        uselocale(old_);
        freelocale(c_);
    }
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
    locale_t c_ = nullptr;
    locale_t old_ = nullptr;
};

#endif
