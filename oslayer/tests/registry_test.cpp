// The registry store: typed values, persistence, key names, refused writes, damaged files.
#include "oslayer/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "testsupport/scoped_folders.h"

namespace oslayer {
namespace {

// Each test gets a fresh temporary folder, and the registry store is pointed into it, so keys
// become folders and values become files there. registry_ is declared after folder_, so it is
// built from a folder that already exists and is destroyed before that folder goes.
class RegistryStoreTest : public ::testing::Test {
  protected:
    // Creates or opens a key. A failure is only recorded and does not stop the test, and the
    // returned handle then stays 0.
    HKEY Create(HKEY root, std::string_view path) {
        HKEY key = 0;
        EXPECT_EQ(RegCreateKeyA(root, path, &key), ERROR_SUCCESS);
        return key;
    }

    // The names of the values that the key answers, of those the damage tests store.
    std::set<std::string> StoredNames(HKEY key) {
        // Passing only a size tests whether a value exists without reading it, and only
        // ERROR_SUCCESS counts as present.
        std::set<std::string> names;
        for (const char* name : {"A", "B", "C", "D", "E"}) {
            std::uint32_t size = 0;
            if (RegQueryValueExA(key, name, nullptr, nullptr, &size) == ERROR_SUCCESS)
                names.insert(name);
        }
        return names;
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as raw bytes. A missing file gives an empty string.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        // Truncates first, so the new bytes replace the file entirely instead of overwriting its
        // start.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    // The folder that holds the registry during the test.
    [[nodiscard]] std::string Folder() const { return folder_.Path().string(); }

  private:
    testsupport::ScopedTemporaryFolder folder_{"tessik-registry"};
    testsupport::ScopedRegistryFolder registry_{folder_.Path()};
};

TEST_F(RegistryStoreTest, TypedValuesPersistAndKeyNamesIgnoreCase) {
    const HKEY key = Create(HKEY_CURRENT_USER, "Software\\Ferrowin\\Quorrel\\GUID");
    const std::uint32_t number = 0xDEADBEEF;
    ASSERT_EQ(RegSetValueExA(key, "RUNID", REG_BINARY, "\x01\x00\x00\x00", 4), ERROR_SUCCESS);
    // The REG_SZ data counts its terminator: four letters make five bytes.
    ASSERT_EQ(RegSetValueExA(key, "Description", REG_SZ, "crew\0", 5), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Count", REG_DWORD, &number, 4), ERROR_SUCCESS);
    // Value names ignore case, so this overwrites RUNID, and the check below expects these bytes
    // under RUNID.
    ASSERT_EQ(RegSetValueExA(key, "runid", REG_BINARY, "\x02\x00\x00\x00", 4), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A handle is invalid once closed, so closing it a second time fails.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    HKEY again = 0;
    // Every path component differs in case from the created one, and the key is still found.
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "software\\FERROWIN\\quorrel\\guid", &again),
              ERROR_SUCCESS);
    struct Case {
        const char* name;
        std::uint32_t type;
        std::string data;
    } cases[] = {
        {"RUNID", REG_BINARY, std::string("\x02\x00\x00\x00", 4)},
        {"description", REG_SZ, std::string("crew\0", 5)},
        {"Count", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        // The first query passes no buffer and only learns the type and size.
        ASSERT_EQ(RegQueryValueExA(again, c.name, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(size, c.data.size());
        // Filled with '?' so that bytes left uncopied would show in the comparison.
        std::string data(size, '?');
        ASSERT_EQ(RegQueryValueExA(again, c.name, &type, data.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(data, c.data);
    }
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, MissingKeysValuesAndSmallBuffers) {
    // Starts nonzero to show that a failed open resets the handle to 0.
    HKEY key = 1;
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Nothing", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, 0u);
    // An arbitrary number that is neither a root nor an open key.
    EXPECT_EQ(RegOpenKeyA(12345, "Software", &key), ERROR_INVALID_HANDLE);
    key = Create(HKEY_CURRENT_USER, "Software\\Test");
    std::uint32_t size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegSetValueExA(key, "Long", REG_SZ, "0123456789", 10), ERROR_SUCCESS);
    char small[4] = {'a', 'b', 'c', 'd'};
    size = sizeof small;
    // A four-byte buffer cannot take ten bytes: the call reports the needed size and leaves the
    // buffer untouched.
    EXPECT_EQ(RegQueryValueExA(key, "Long", nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::string(small, 4), "abcd") << "nothing copied";
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, RootsAreSeparateAndKeyNamesStayInsideTheirRoot) {
    const HKEY user = Create(HKEY_CURRENT_USER, "Software\\Shared");
    ASSERT_EQ(RegSetValueExA(user, "Where", REG_SZ, "user", 5), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(user), ERROR_SUCCESS);
    HKEY machine = 0;
    // The same path under the machine root is a separate key and does not exist there.
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Shared", &machine), ERROR_FILE_NOT_FOUND);

    // Dot-dot parts and slashes in a key name must not leave the store. Every entry must stay
    // under a root folder named HKEY_, and no etc folder may appear.
    const HKEY escaping = Create(HKEY_CURRENT_USER, "..\\..\\etc/passwd");
    EXPECT_EQ(RegCloseKey(escaping), ERROR_SUCCESS);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder())) {
        const std::string path = entry.path().string();
        EXPECT_TRUE(path.starts_with(Folder() + "/HKEY_")) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/etc"));
}

TEST_F(RegistryStoreTest, RelativeStoreFolderWithAOneLetterName) {
    const std::string cwd = std::filesystem::current_path();
    // The relative store folder named next is resolved against this working directory, so the
    // store lands inside the test folder.
    std::filesystem::current_path(Folder());
    ::setenv("TESSIK_REGISTRY_DIR", "r", 1);
    HKEY key = 0;
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "A\\B", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    std::filesystem::current_path(cwd);
    // The one-letter store folder is used as given, and key names are stored in lowercase under
    // the root's folder.
    EXPECT_TRUE(std::filesystem::is_directory(Folder() + "/r/HKEY_CURRENT_USER/a/b"));
}

TEST_F(RegistryStoreTest, RefusedWritesFailAsInAReadOnlyFolder) {
    const HKEY existing = Create(HKEY_CURRENT_USER, "Software\\Existing");
    {
        // Refusal covers only the current-user root. A key under the machine root is created and
        // written as usual.
        ScopedRegistryWritesRefused readOnly(HKEY_CURRENT_USER);
        HKEY key = 0;
        EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\New", &key), ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegSetValueExA(existing, "X", REG_SZ, "y", 2), ERROR_ACCESS_DENIED);
        const HKEY machine = Create(HKEY_LOCAL_MACHINE, "Software\\Other");
        EXPECT_EQ(RegSetValueExA(machine, "X", REG_SZ, "y", 2), ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(machine), ERROR_SUCCESS);
    }
    // Once the scope ends, the same write succeeds.
    EXPECT_EQ(RegSetValueExA(existing, "X", REG_SZ, "y", 2), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(existing), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, DamagedValuesFileKeepsWhatWasReadAndIsKeptBesideTheNewOne) {
    struct Case {
        const char* what;
        std::function<void(std::string*)> damage;
        // survivors are the values the store still answers after the damage: for a file cut at its
        // last byte these are the first two values, and for a file cut inside the first value or
        // not a values file at all none survive.
        std::set<std::string> survivors;
    } cases[] = {
        {"last value cut by one byte", [](std::string* bytes) { bytes->pop_back(); }, {"A", "B"}},
        {"cut inside the first value", [](std::string* bytes) { bytes->resize(9); }, {}},
        {"not a values file", [](std::string* bytes) { *bytes = "garbage"; }, {}},
    };
    // Key folders are stored lowercased, as in the relative-folder test.
    const std::string folder = Folder() + "/HKEY_CURRENT_USER/software/broken";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the key folder, so no damaged copy from an earlier case is
        // present.
        std::filesystem::remove_all(folder);
        const HKEY key = Create(HKEY_CURRENT_USER, "Software\\Broken");
        for (const char* name : {"A", "B", "C"})
            ASSERT_EQ(RegSetValueExA(key, name, REG_SZ, name, 2), ERROR_SUCCESS);
        std::string damaged = ReadFile(folder + "/values");
        c.damage(&damaged);
        WriteFile(folder + "/values", damaged);

        // After the damage, the key answers only the values read before the damage.
        EXPECT_EQ(StoredNames(key), c.survivors);
        ASSERT_EQ(RegSetValueExA(key, "D", REG_SZ, "d", 2), ERROR_SUCCESS);
        // The first write after the damage saves the damaged file beside the new one as
        // values.damaged.
        EXPECT_EQ(ReadFile(folder + "/values.damaged"), damaged);
        std::set<std::string> afterWrite = c.survivors;
        afterWrite.insert("D");
        EXPECT_EQ(StoredNames(key), afterWrite);
        // A second write finds an undamaged file, so no further copy is made.
        ASSERT_EQ(RegSetValueExA(key, "E", REG_SZ, "e", 2), ERROR_SUCCESS);
        EXPECT_FALSE(std::filesystem::exists(folder + "/values.damaged-2"))
            << "a whole file is replaced without a copy";
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }

    const HKEY key = Create(HKEY_CURRENT_USER, "Software\\Broken");
    // Damaging the file again on the same folder adds a values.damaged-2 copy, since
    // values.damaged already exists from the earlier cases.
    WriteFile(folder + "/values", "damaged again");
    ASSERT_EQ(RegSetValueExA(key, "F", REG_SZ, "f", 2), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(folder + "/values.damaged-2"), "damaged again");
    EXPECT_EQ(ReadFile(folder + "/values.damaged"), "garbage") << "an earlier copy is kept";
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

}  // namespace
}  // namespace oslayer
