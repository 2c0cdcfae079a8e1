# Language level, warnings and Qt hygiene shared by every target.
add_library(tilist_config INTERFACE)
target_compile_features(tilist_config INTERFACE cxx_std_20)
# Includes name their folder: "paradox/Table.h", "table/TIList.h".
target_include_directories(tilist_config INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(tilist_config INTERFACE -Wall -Wextra -Wpedantic)
if(TILIST_WERROR)
  target_compile_options(tilist_config INTERFACE -Werror)
endif()
target_compile_definitions(tilist_config INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_USE_QSTRINGBUILDER
  QT_NO_FOREACH
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)
if(TILIST_SANITIZE)
  target_compile_options(tilist_config INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tilist_config INTERFACE -fsanitize=address,undefined)
endif()
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# Qt's headers are most of what a file costs to compile: every target
# precompiles the common ones once.
target_precompile_headers(tilist_config INTERFACE
  <QtCore/QByteArray> <QtCore/QList> <QtCore/QString> <QtCore/QStringList> <QtCore/QStringView>
  <functional> <memory> <optional> <variant> <vector>)
