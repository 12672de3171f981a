// The distance row of one contact (distance and derivatives with respect to
// every kind of varied parameter) against central differences through the
// coordinates.
#include "contact_fixture.h"

#include "contacts/kernels.h"

namespace sarvoke::contacttest {
namespace {

struct Probe {
  int t;  // target image
  int A, rs, B, rt;
};

TEST_F(ContactTest, DistanceRowMatchesCentralDifferences) {
  const std::vector<int> thetas = {4, 5, 6, 7, 9, 10, 14, 15}, taus = {3, 5, 8, 13, 15};
  const std::vector<int> others = {2, 5, 6, 7, 8, 9, 10, 11, 12, 16, 18, 19, 20, 21, 22, 23,
                                   24, 25, 26, 27, 28};
  loadModel(thetas, taus, others);
  Cards::source(1, 1, 0, 1);
  Cards::target(1, 1, -2, 2, 0, 0, 0);    // t 1: molecule 1 itself
  Cards::target(2, 2, -2, 2, 1, 0, 0);    // t 2: molecule 2, pointing down, one cell along a
  Cards::target(4, 4, -2, 3, 0, -1, 1);   // t 3: molecule 4, displaced along b and c
  Cards::limits(3, 4.0);
  contact_setup();
  const int nv = params.NVPAR;
  ASSERT_EQ(contact_search.NTIMG, 3);
  const Probe probes[] = {{1, 2, 1, 8, 2}, {2, 6, 1, 13, -2}, {3, 9, 0, 16, 3}, {2, 10, 0, 11, 1}};
  std::vector<double> dPs(3 * nv), dPt(3 * nv), D(nv);
  for (const Probe& p : probes) {
    loadModel(thetas, taus, others);
    double Ps[3], Pt[3];
    sourcePoint(1, p.A, p.rs, Ps);
    targetPoint(p.t, p.B, p.rt, Pt);
    pointDerivatives(1, p.A, p.rs, dPs.data());
    pointDerivatives(contact_search.target(p.t)[4], p.B, p.rt, dPt.data());
    const double d = distanceRow(Ps, Pt, dPs.data(), dPt.data(), nv, D.data());
    const ContactRecord c{1, p.rs, p.A, 0, p.t, p.rt, p.B, 1};
    EXPECT_NEAR(d, pairDistance(c), 1e-12);
    const double h = 1e-6;
    int moving = 0;
    for (int k = 1; k <= nv; ++k) {
      double side[2];
      for (int s = 0; s < 2; ++s) {
        loadModel(thetas, taus, others);
        const int n = params.refined[k].number;
        double& v = k <= params.NTHREF                   ? model.atom[n].theta
                    : k <= params.NTHREF + params.NTAREF ? model.atom[n].tau
                                                         : params.other[n].value;
        v += s == 0 ? h : -h;
        coords();
        side[s] = pairDistance(c);
      }
      const double num = (side[0] - side[1]) / (2 * h);
      EXPECT_NEAR(D[k - 1], num, 1e-6 * std::max(1.0, std::fabs(num)))
          << "probe " << p.A << "-" << p.B << " parameter " << k;
      if (std::fabs(num) > 1e-3) ++moving;
    }
    EXPECT_GT(moving, 4);
  }
}

}  // namespace
}  // namespace sarvoke::contacttest
