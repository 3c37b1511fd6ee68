// The stand-in kits without a window thread: what the module's views,
// texts and alerts rely on.
#include <Alert.h>
#include <Box.h>
#include <Button.h>
#include <Catalog.h>
#include <GroupView.h>
#include <Invoker.h>
#include <LocaleRoster.h>
#include <Looper.h>
#include <Message.h>
#include <StandIn.h>
#include <String.h>
#include <TextView.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/catalogs/CatalogFiles.h"
#include "tests/support/Files.h"

namespace {

// The literal is split after the escape byte because a hex escape takes every hex digit that
// follows: joined to the c, it would read as the single value 0x1BC, too large for a char.
const char kLoadText[] =
    "\x1b"
    "cImpossible to load cartridge\n\"%s\".";

// The text as the alert's text view holds it, byte for byte (the kits draw
// an escape byte as it stands), and the view's alignment, which takes left,
// right and centre only.
TEST(Alert, GoRecordsWhatWasShownByteForByte) {
    // A null button is one the alert doesn't have. The last three fields are the names expected in
    // order, the alignments to apply and the one that must remain after them.
    struct Case {
        const char* button1;
        const char* button2;
        const char* button3;
        std::vector<std::string> buttons;
        std::vector<alignment> set;  // SetAlignment calls, in order
        alignment shown;
    };
    // The second row shows that a missing middle button leaves no gap in the record. In the
    // fourth, the full-width value is ignored and the earlier centre stays; in the fifth, nothing
    // valid was set, so the initial left remains.
    const Case cases[] = {
        {"Ok  ", nullptr, nullptr, {"Ok  "}, {}, B_ALIGN_LEFT},
        {"A", nullptr, "C", {"A", "C"}, {B_ALIGN_CENTER}, B_ALIGN_CENTER},
        {"A", "B", "C", {"A", "B", "C"}, {B_ALIGN_RIGHT}, B_ALIGN_RIGHT},
        {"A", nullptr, nullptr, {"A"}, {B_ALIGN_CENTER, B_ALIGN_USE_FULL_WIDTH}, B_ALIGN_CENTER},
        {"A", nullptr, nullptr, {"A"}, {B_ALIGN_HORIZONTAL_UNSET}, B_ALIGN_LEFT},
    };
    for (const Case& c : cases) {
        // The record is shared by all alerts of the program, so it is emptied for each case;
        // otherwise the count of 1 below would fail from the second row on.
        standin::ClearAlerts();
        auto* alert = new BAlert("Duoslot", kLoadText, c.button1, c.button2, c.button3,
                                 B_WIDTH_AS_USUAL, B_WARNING_ALERT);
        ASSERT_NE(alert->TextView(), nullptr);
        EXPECT_STREQ(alert->TextView()->Text(), kLoadText);
        for (alignment align : c.set) alert->TextView()->SetAlignment(align);
        // The platform's BAlert deletes itself in Go, so the pointer is not used after this line
        // and the checks read the recorded copy.
        EXPECT_EQ(alert->Go(), 0);
        std::vector<standin::SeenAlert> seen = standin::Alerts();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, "Duoslot");
        EXPECT_EQ(seen[0].text, std::string(kLoadText));
        EXPECT_EQ(seen[0].textAlignment, c.shown) << c.set.size();
        EXPECT_EQ(seen[0].buttons, c.buttons);
        EXPECT_EQ(seen[0].width, B_WIDTH_AS_USUAL);
        EXPECT_EQ(seen[0].type, B_WARNING_ALERT);
    }
}

TEST(String, SetToFormatTakesArgumentsAsTheyStand) {
    BString text;
    // The length is there to overrun a small fixed buffer, and the percent signs would be taken as
    // conversions if the finished text were ever formatted a second time.
    std::string longPath(5000, 'p');
    longPath += "%s%n%";
    text.SetToFormat(kLoadText, longPath.c_str());
    std::string expected =
        "\x1b"
        "cImpossible to load cartridge\n\"" +
        longPath + "\".";
    EXPECT_EQ(std::string(text.String()), expected);
    // The length counts bytes, the escape included: 32 before the path, 5005 for the path and 2
    // after it make 5039.
    EXPECT_EQ(text.Length(), static_cast<int32>(expected.size()));
}

TEST(Message, FindStringByNameAndIndex) {
    BMessage message(0x43415254);
    message.AddString("Name", "first");
    message.AddString("Other", "x");
    // An index counts only the strings of the same name, so this one is number 1 under "Name"
    // although it is the third string added.
    message.AddString("Name", "second");
    const char* text = nullptr;
    ASSERT_EQ(message.FindString("Name", &text), B_OK);
    EXPECT_STREQ(text, "first");
    ASSERT_EQ(message.FindString("Name", 1, &text), B_OK);
    EXPECT_STREQ(text, "second");
    // The two failures differ: a known name with too high an index is a bad index, while a name
    // never added is not found.
    EXPECT_EQ(message.FindString("Name", 2, &text), B_BAD_INDEX);
    EXPECT_EQ(message.FindString("Missing", &text), B_NAME_NOT_FOUND);
    BString string;
    ASSERT_EQ(message.FindString("Name", &string), B_OK);
    EXPECT_STREQ(string.String(), "first");

    // The copy is made before the original is emptied and must still hold both strings, so it
    // can't share its contents with the original.
    BMessage copy(message);
    message.MakeEmpty();
    EXPECT_TRUE(message.IsEmpty());
    EXPECT_TRUE(copy.HasString("Name", 1));
    EXPECT_EQ(copy.what, 0x43415254u);
}

// Counts destructions in an int owned by the test, which therefore has to outlive every view that
// points to it.
struct Counted : BView {
    explicit Counted(int* deleted) : BView("counted", 0), deleted(deleted) {}
    ~Counted() override { ++*deleted; }
    int* deleted;
};

TEST(ViewTree, AddChildAppendsOrInsertsAndTheParentDeletesItsChildren) {
    int deleted = 0;
    auto* box = new BBox("control box", 0x2C000000, B_FANCY_BORDER);
    auto* first = new Counted(&deleted);
    auto* last = new Counted(&deleted);
    auto* middle = new Counted(&deleted);
    box->AddChild(first);
    // A null sibling means append, as leaving the argument out does. The next call names a sibling
    // and inserts before it, giving first, middle, last.
    box->AddChild(last, nullptr);
    box->AddChild(middle, last);
    ASSERT_EQ(box->CountChildren(), 3);
    EXPECT_EQ(box->ChildAt(0), first);
    EXPECT_EQ(box->ChildAt(1), middle);
    EXPECT_EQ(box->ChildAt(2), last);
    EXPECT_EQ(middle->Parent(), box);
    EXPECT_EQ(box->Flags(), 0x2C000000u);
    EXPECT_EQ(box->Border(), B_FANCY_BORDER);
    EXPECT_EQ(box->Label(), nullptr);
    box->SetLabel("Preferences");
    EXPECT_STREQ(box->Label(), "Preferences");

    // This grandchild shows that deletion goes down the whole tree: three children and this one
    // make the 4 expected after the box is deleted.
    middle->AddChild(new Counted(&deleted));
    delete box;
    EXPECT_EQ(deleted, 4);
}

TEST(ViewTree, LayoutAddViewMakesTheViewAChildOfTheOwner) {
    BGroupView group(B_HORIZONTAL, B_USE_DEFAULT_SPACING);
    BGroupLayout* layout = group.GroupLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->Owner(), &group);
    EXPECT_EQ(layout->Orientation(), B_HORIZONTAL);
    // The default spacing comes back as the constant's own negative value, not as a width worked
    // out from it; the insets below behave alike.
    EXPECT_EQ(layout->Spacing(), -1002.0f);

    auto* chooser = new BView("cartridge", 0);
    auto* button = new BButton("eject", "Eject  ", new BMessage(0x454A4354), 0xA2000000);
    BLayoutItem* first = layout->AddView(chooser);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->View(), chooser);
    BLayoutItem* second = layout->AddView(button);
    ASSERT_NE(second, nullptr);
    // The refused view must leave neither a second item nor a second child, which the counts of 2
    // below confirm.
    EXPECT_EQ(layout->AddView(button), nullptr);  // already in it
    EXPECT_EQ(layout->ItemAt(0), first);
    EXPECT_EQ(layout->ItemAt(1), second);
    EXPECT_EQ(layout->ItemAt(2), nullptr);
    ASSERT_EQ(group.CountChildren(), 2);
    EXPECT_EQ(group.ChildAt(0), chooser);
    EXPECT_EQ(group.ChildAt(1), button);
    EXPECT_EQ(layout->CountItems(), 2);
    EXPECT_EQ(button->Flags(), 0xA2000000u);
    EXPECT_STREQ(button->Label(), "Eject  ");
    EXPECT_EQ(button->Command(), 0x454A4354u);

    layout->SetInsets(B_USE_DEFAULT_SPACING);
    // Starts at zero so that an inset GetInsets failed to write would show; the single value given
    // to SetInsets must reach all four sides.
    float insets[4] = {};
    layout->GetInsets(&insets[0], &insets[1], &insets[2], &insets[3]);
    for (float inset : insets) EXPECT_EQ(inset, -1002.0f);
}

// Delivery through a looper's thread is in window_test.cpp.
TEST(Invoker, OwnsItsMessageAndTakesOnlyATargetInALooper) {
    standin::ClearUnhandledMessages();
    BLooper looper("looper");  // never run: nothing is delivered here
    BHandler loose("loose");
    BInvoker invoker;
    // Neither message nor target is set here, and the missing message decides the result. Once
    // there is a message, the missing target gives a different error.
    EXPECT_EQ(invoker.Invoke(), B_BAD_VALUE);  // no message
    invoker.SetMessage(new BMessage(1));
    invoker.SetMessage(new BMessage(2));  // the first one is deleted
    EXPECT_EQ(invoker.Command(), 2u);
    EXPECT_EQ(invoker.Invoke(), B_BAD_PORT_ID);  // no target: dropped

    // The first two fields go into SetTarget; the others are its result and what Target must then
    // report. A looper is a handler in itself, so passing it as the handler yields both, while
    // passing it only as the looper leaves the handler null.
    struct Case {
        const BHandler* handler;
        const BLooper* looper;
        status_t result;
        const BHandler* target;
        const BLooper* targetLooper;
    } cases[] = {
        {nullptr, nullptr, B_BAD_VALUE, nullptr, nullptr},
        {&loose, nullptr, B_MISMATCHED_VALUES, nullptr, nullptr},  // in no looper
        {&loose, &looper, B_MISMATCHED_VALUES, nullptr, nullptr},  // not that looper's
        {&looper, nullptr, B_OK, &looper, &looper},
        {nullptr, &looper, B_OK, nullptr, &looper},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "handler " << c.handler << " looper " << c.looper);
        // A target set before is gone whatever the result.
        invoker.SetTarget(&looper);
        EXPECT_EQ(invoker.SetTarget(c.handler, c.looper), c.result);
        // A deliberately odd pointer, never followed: it shows that Target writes the looper even
        // when the answer is null.
        BLooper* targetLooper = reinterpret_cast<BLooper*>(1);
        EXPECT_EQ(invoker.Target(&targetLooper), c.target);
        EXPECT_EQ(targetLooper, c.targetLooper);
        EXPECT_EQ(invoker.IsTargetLocal(), c.result == B_OK);
    }
    // The handler without a looper never got the message, not even directly.
    EXPECT_EQ(invoker.SetTarget(&loose), B_MISMATCHED_VALUES);
    EXPECT_EQ(invoker.Invoke(), B_BAD_PORT_ID);
    EXPECT_TRUE(standin::UnhandledMessages().empty());
}

// The test program states no signature, so it has no catalogue: it gets an
// empty one, as the platform gives it, never null.
TEST(LocaleRoster, AnImageWithoutCatalogueGetsAnEmptyOne) {
    BLocaleRoster* roster = BLocaleRoster::Default();
    ASSERT_EQ(roster, BLocaleRoster::Default());
    // Other tests may have asked the same roster before, so only the increase is checked. Both
    // calls count, although the second returns the same catalogue.
    int32 before = roster->CatalogRequests();
    BCatalog* catalog = roster->GetCatalog();
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(roster->GetCatalog(), catalog);
    EXPECT_EQ(roster->CatalogRequests(), before + 2);
    EXPECT_EQ(catalog->InitCheck(), B_NO_INIT);
    EXPECT_EQ(catalog->CountItems(), 0);
    for (uint32 id : {0u, 3u, 10u, 4294967295u}) EXPECT_STREQ(catalog->GetString(id), "") << id;
}

// An image that links the stub, as an add-on links liblocalestub.a, has a
// catalogue of its own, found by the address of the image's static one.
TEST(LocaleRoster, AnImageWithTheStubGetsTheCatalogueBesideIt) {
    support::TempFolder folder("duoslot-stub");
    std::string path = folder.File("stub.so");
    // The image is copied so that a catalogue can be placed beside it in the temporary folder,
    // under the name from the image's signature without its "application/" part.
    std::filesystem::copy_file(STUB_IMAGE, path);
    cattest::Compile(folder.File("locale/catalogs/x-vnd.duoslot-cardbay"), "nl",
                     "language nl\n0 Een Duoslot insteken\n3\n");
    // Read at the image's first request; nothing else here depends on them.
    setenv("LANGUAGE", "nl", 1);
    setenv("XDG_DATA_HOME", "/nonexistent", 1);
    setenv("XDG_DATA_DIRS", "/nonexistent", 1);

    // RTLD_NOW makes an unresolved symbol fail at this line, and RTLD_LOCAL keeps the image's
    // symbols from serving images loaded later.
    void* image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(image, nullptr) << dlerror();
    EXPECT_EQ(dlsym(image, "_ZN13BLocaleRoster10GetCatalogEv"), nullptr) << "not kept inside";
    auto catalogOf = reinterpret_cast<BCatalog* (*)()>(dlsym(image, "StubImageCatalog"));
    ASSERT_NE(catalogOf, nullptr);
    BLocaleRoster* roster = BLocaleRoster::Default();
    int32 before = roster->CatalogRequests();
    BCatalog* catalog = catalogOf();
    EXPECT_EQ(catalogOf(), catalog);
    // The image's two requests are counted by the program's own roster, so the roster is shared
    // while the catalogues differ. The check comes before the next line, whose GetCatalog would
    // add a third request.
    EXPECT_EQ(roster->CatalogRequests(), before + 2);
    EXPECT_NE(catalog, roster->GetCatalog()) << "the test program's catalogue";
    EXPECT_EQ(catalog->InitCheck(), B_OK);
    EXPECT_EQ(catalog->CountItems(), 2);
    EXPECT_STREQ(catalog->GetString(0), "Een Duoslot insteken");
    EXPECT_STREQ(catalog->GetString(3), "");  // empty in the file
    EXPECT_STREQ(catalog->GetString(1), "");  // not in the file
    // catalogOf points to code inside the image, so nothing may call it from here on.
    dlclose(image);
}

}  // namespace
