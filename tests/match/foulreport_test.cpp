// The foul report the challenge code hands the referee: the contact's facings
// and flag bytes land in their fields, and whatever the report held before is
// gone, so no word of an earlier report reaches the judgement.
#include <gtest/gtest.h>

#include "match/foulreport.h"
#include "match/records.h"

TEST(FoulReportTest, CopiesTheContactAndClearsEveryOtherWord) {
  PlayerRecord victim{}, offender{};
  TackleContact contact;
  contact.tackledFacing = 0.25f;
  contact.tacklerFacing = -0.125f;
  contact.injuryKind = 2;
  contact.flags[0] = 0;
  contact.flags[1] = 1;
  contact.flags[2] = 1;

  FoulReport report;
  report.foulType = report.code = report.announced = -1;
  report.unread[3] = 0xAB;
  RULES_makeFoulReport(&victim, &offender, &contact, 7, &report);
  EXPECT_EQ(report.victim, &victim);
  EXPECT_EQ(report.offender, &offender);
  EXPECT_FLOAT_EQ(report.victimHeading, 0.25f);
  EXPECT_FLOAT_EQ(report.offenderHeading, -0.125f);
  EXPECT_EQ(report.intent, 7);
  EXPECT_EQ(report.forgive, 0);
  EXPECT_EQ(report.headOn, 1);
  // The injury kind is the caller's to copy; nothing else is set.
  EXPECT_EQ(report.foulType, 0);
  EXPECT_EQ(report.code, 0);
  EXPECT_EQ(report.announced, 0);
  for (std::uint8_t b : report.unread) EXPECT_EQ(b, 0);

  // Without a contact only the players and the intent are known.
  RULES_makeFoulReport(&victim, &offender, nullptr, 0, &report);
  EXPECT_EQ(report.headOn, 0);
  EXPECT_FLOAT_EQ(report.victimHeading, 0.0f);
  RULES_makeFoulReport(&victim, &offender, &contact, 0, nullptr);  // no report: nothing to do
}
