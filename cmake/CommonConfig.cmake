# Language level, warnings and Qt hygiene shared by every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
find_package(Threads REQUIRED)

add_library(tilist_config INTERFACE)
# Includes name their folder: "paradox/Table.h", "table/TIList.h".
target_include_directories(tilist_config INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(tilist_config INTERFACE -Wall -Wextra -Wpedantic
  -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual)
if(TILIST_WERROR)
  target_compile_options(tilist_config INTERFACE -Werror)
endif()
# Text and bytes never turn into each other unseen, and a connect never narrows.
target_compile_definitions(tilist_config INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_NO_FOREACH
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)
if(TILIST_SANITIZE)
  target_compile_options(tilist_config INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tilist_config INTERFACE -fsanitize=address,undefined)
endif()
if(TILIST_FUZZ)
  # All the code is instrumented, so that the fuzzer is guided through the
  # libraries too; only the fuzz targets link libFuzzer's main.
  target_compile_options(tilist_config INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Qt's headers are most of what a file costs to compile. They are precompiled
# once, in tilist_pch, and every target reuses that header (tilist_share_pch).
# A compile may use it only with the flags it was made with, so whatever changes
# code generation or what these headers declare (-f and -m flags, the QT_NO_
# switches) goes into tilist_config or CMAKE_CXX_FLAGS, never onto one target.
# A target's own definitions (TILIST_TESTDATA, TILIST_PORTABLE_SCAN,
# QT_WIDGETS_LIB) are fine: these headers never look at them. The target
# compiles nothing but its header.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/tilist_pch.cpp CONTENT "")
add_library(tilist_pch OBJECT ${PROJECT_BINARY_DIR}/tilist_pch.cpp)
target_link_libraries(tilist_pch PRIVATE tilist_config Qt6::Core)
target_precompile_headers(tilist_pch PRIVATE
  <QtCore/QByteArray> <QtCore/QList> <QtCore/QString> <QtCore/QStringList> <QtCore/QStringView>
  <functional> <memory> <optional> <variant> <vector>)

# Every target in DIR and below that compiles code reuses tilist_pch's header.
function(tilist_share_pch dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
        AND NOT target STREQUAL tilist_pch)
      target_precompile_headers(${target} REUSE_FROM tilist_pch)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tilist_share_pch(${subdir})
  endforeach()
endfunction()

# LIB again as LIB_portable, with the scanning code that processors without
# SSE2 run, for the tests. What it links of ours is the portable variant too,
# so that no SSE2 copy of an inline scan slips into the same program.
function(tilist_portable lib)
  get_target_property(dir ${lib} SOURCE_DIR)
  get_target_property(sources ${lib} SOURCES)
  add_library(${lib}_portable STATIC)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    target_sources(${lib}_portable PRIVATE ${source})
  endforeach()
  foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES
      INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(value ${lib} ${property})
    if(value)
      set_property(TARGET ${lib}_portable PROPERTY ${property} "${value}")
    endif()
  endforeach()
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libs ${lib} ${property})
    if(NOT libs)
      continue()
    endif()
    set(portable_libs)
    foreach(item IN LISTS libs)
      # A private dependency of a static library is $<LINK_ONLY:name>.
      if(item MATCHES "^(\\$<LINK_ONLY:)?([A-Za-z0-9_]+)>?$")
        set(name ${CMAKE_MATCH_2})
        if(TARGET ${name}_portable)
          string(REPLACE "${name}" "${name}_portable" item "${item}")
        endif()
      endif()
      list(APPEND portable_libs "${item}")
    endforeach()
    set_property(TARGET ${lib}_portable PROPERTY ${property} "${portable_libs}")
  endforeach()
  target_compile_definitions(${lib}_portable PUBLIC TILIST_PORTABLE_SCAN)
endfunction()
