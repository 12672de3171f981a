#!/usr/bin/python3
"""Writes an ideal poly-L-proline II helix (alanine residues) as mmCIF.

The chain is grown atom by atom from standard bond lengths and angles and the
same phi, psi and omega in every residue, which makes it a helix (three
residues in one left-handed turn for phi -75, psi 145), exact but for the
coordinates rounded to 0.001 A.  Usage:
    ideal_helix.py OUT.cif [RESIDUES] [--hydrogens]
With --hydrogens every residue carries H on N and HA on CA.
"""
import sys

import gemmi
import numpy as np


def place(a, b, c, bond, angle, torsion):
    """The atom at distance bond from c, with angle b-c-atom and torsion
    a-b-c-atom (degrees): the natural extension reference frame."""
    angle, torsion = np.radians(angle), np.radians(torsion)
    bc = c - b
    bc /= np.linalg.norm(bc)
    n = np.cross(b - a, bc)
    n /= np.linalg.norm(n)
    m = np.cross(n, bc)
    d = np.array([-bond * np.cos(angle),
                  bond * np.sin(angle) * np.cos(torsion),
                  bond * np.sin(angle) * np.sin(torsion)])
    return c + d[0] * bc + d[1] * m + d[2] * n


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    hydrogens = "--hydrogens" in sys.argv[3:]
    phi, psi, omega = -75.0, 145.0, 180.0
    n = np.array([0.0, 0.0, 0.0])
    ca = np.array([1.458, 0.0, 0.0])
    c = place(np.array([0.0, 1.0, 0.0]), n, ca, 1.525, 111.2, -60.0)
    residues = []
    for i in range(count):
        o = place(n, ca, c, 1.231, 120.5, psi + 180.0)
        cb = place(c, n, ca, 1.530, 110.5, -122.0)
        atoms = [("N", "N", n), ("CA", "C", ca), ("C", "C", c), ("O", "O", o), ("CB", "C", cb)]
        if hydrogens:
            atoms.append(("H", "H", place(c, ca, n, 1.01, 118.0, 180.0 + phi)))
            atoms.append(("HA", "H", place(c, n, ca, 1.09, 109.5, 118.0)))
        residues.append(atoms)
        n2 = place(n, ca, c, 1.329, 116.2, psi)
        ca2 = place(ca, c, n2, 1.458, 121.7, omega)
        c2 = place(c, n2, ca2, 1.525, 111.2, phi)
        n, ca, c = n2, ca2, c2
    st = gemmi.Structure()
    st.name = "ppii"
    model = gemmi.Model("1")
    chain = gemmi.Chain("A")
    for i, atoms in enumerate(residues):
        res = gemmi.Residue()
        res.name = "ALA"
        res.seqid = gemmi.SeqId(i + 1, " ")
        for name, el, x in atoms:
            a = gemmi.Atom()
            a.name = name
            a.element = gemmi.Element(el)
            a.pos = gemmi.Position(*np.round(x, 3))  # as a PDB file holds them
            a.occ = 1.0
            res.add_atom(a)
        chain.add_residue(res)
    model.add_chain(chain)
    st.add_model(model)
    st.setup_entities()
    st.make_mmcif_document().write_file(out)


if __name__ == "__main__":
    main()
