#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "product_tools/product_prefix.h"
#include "support_tool/main_form.h"
#include "support_tool/product_box_adapter.h"
#include "support_tool/qelrep_program.h"
#include "support_tool/widgets/drop_down_combo.h"

using namespace qel;

namespace {
constexpr TRootKey HKLM = TRootKey::HKEY_LOCAL_MACHINE;
}

// The product box over the real detection: a product installed in the prefix
// is listed under its display name, and reporting mode finds it by its
// internal name.
TEST(ProductBoxAdapter, TheMainWindowListsTheProductsInstalledInThePrefix) {
  QApplication::setQuitOnLastWindowClosed(false);
  test::ProductPrefix prefix;
  const std::string dir = "C:\\Apps\\Conv4\\";
  prefix.Exe(dir + "QelVideoConverter.exe", "4.1.0.0");
  prefix.SetString(HKLM, "\\Software\\QEL", "Qel Video Converter", dir);

  auto source = std::make_shared<TProductBoxSource>();
  TMainFormSetup setup;
  setup.user_locale = QLocale(QLocale::English, QLocale::UnitedStates);
  setup.products = source;
  TQelRepForms forms(std::move(setup));
  TfrmMain& main = forms.frmMain();
  main.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.FirstActivationDone(); }, 5000));

  ASSERT_EQ(main.cbProduct->count(), 2);
  const std::string entry = main.cbProduct->itemText(0).toStdString();
  EXPECT_NE(entry.find("Video Converter"), std::string::npos) << entry;
  EXPECT_EQ(main.cbProduct->itemText(1).toStdString(), "Other product");

  // Every product of the list is offered to the window, installed or not,
  // and the items stay the same objects across calls.
  auto items = source->InitAndSortByPopularity();
  EXPECT_EQ(static_cast<int>(items.size()), source->List().Count());
  EXPECT_EQ(items, source->InitAndSortByPopularity());
  int installed = 0;
  for (auto& item : items) installed += item->Installed();
  EXPECT_EQ(installed, 1);
}
