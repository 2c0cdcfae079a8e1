#include "form/ViewerForm.h"

// The shipped form keeps InfoBox up for the whole delay; tests shorten it.
void ViewerForm::setInfoDelay(int milliseconds)
{
    m_infoDelay = milliseconds;
}
