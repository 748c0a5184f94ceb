"""The version of the package: the library's (the project() call of
CMakeLists.txt; tests/registry_test.cpp checks that the two agree)."""

VERSION = "1.0.0"
