#pragma once

class QWidget;

// What a screen reader says of the pages' objects: every field has a name and
// a description, and each label is its field's buddy.
namespace PageAccessibility {

// Names the objects of Page1 or Page2 found among the page's children.
void describe(QWidget* page);

} // namespace PageAccessibility
