#include "main/StartUp.h"

#include "main/Unit1.h"
#include "prefs/Unit4.h"
#include "ui/Unit3.h"

void CreateWindows()
{
    new TForm1;
    frm_about = new Tfrm_about;
    frm_options = new Tfrm_options(Form1);
}

void DestroyWindows()
{
    delete frm_options;
    frm_options = nullptr;
    delete frm_about;
    frm_about = nullptr;
    delete Form1;
}
