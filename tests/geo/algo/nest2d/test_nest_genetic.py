import math

import numpy as np
import pytest

from tolvik.geo.algo.nest2d.genetic import GeneticAlgorithm


def rotations(ga, i):
    return ga.get_individual(i)[0]


def test_default_seeds_for_four_parts():
    ga = GeneticAlgorithm(4, {})
    assert len(ga) == 10
    assert rotations(ga, 0) == [0, 0, 0, 0]
    assert rotations(ga, 1) == [0, 180, 180, 0]
    assert rotations(ga, 2) == [10, 0, 10, 0]
    for i in range(3):
        assert ga.get_individual(i)[1:] == ([False] * 4, [False] * 4, math.inf)
    assert all(ga.get_fitness(i) == math.inf for i in range(len(ga)))


@pytest.mark.parametrize(
    "config, parts, seed1, seed2, allowed",
    [
        ({"rotation_count": 4}, 5, [0, 180, 180, 0, 180], [90, 0, 90, 0, 90], {0, 90, 180, 270}),
        ({"rotation_count": 1}, 4, [0, 360, 360, 0], [360, 0, 360, 0], {0}),
        ({"rotation_count": 0, "mutation_rate": 500.0}, 3, [0, 0, 0], [0, 0, 0], {0}),
    ],
)
def test_rotation_counts(config, parts, seed1, seed2, allowed):
    ga = GeneticAlgorithm(parts, config)
    assert rotations(ga, 1) == seed1 and rotations(ga, 2) == seed2
    for i in (3, 4):  # the random individuals
        assert set(rotations(ga, i)) <= allowed
    assert set(ga.mutate(3)[0]) <= allowed
    if config.get("rotation_count") == 0:
        ga.generation()
        assert all(set(rotations(ga, i)) == {0} for i in range(len(ga)))


@pytest.mark.parametrize("config, length", [({"population_size": 2}, 4), ({"population_size": 5, "flip_h": True, "flip_v": True}, 8)])
def test_population_length_is_kept(config, length):
    ga = GeneticAlgorithm(3, config)
    assert len(ga) == length
    for i in range(length):
        ga.set_fitness(i, float(length - i))
    ga.generation()
    assert len(ga) == length
    assert ga.get_fitness(0) == 1.0  # the previous best, with its fitness
    assert all(ga.get_fitness(i) == math.inf for i in range(1, length))


def test_flip_seeds_and_mutation_rates():
    ga = GeneticAlgorithm(3, {"flip_h": True, "flip_v": True, "population_size": 0})
    assert [ga.get_individual(i)[1:3] for i in range(4, 7)] == [
        ([True] * 3, [False] * 3), ([False] * 3, [True] * 3), ([True] * 3, [True] * 3)
    ]
    frozen = GeneticAlgorithm(50, {"mutation_rate": 0.0, "flip_h": True, "population_size": 4})
    rot, flips, _ = frozen.mutate(1)
    assert rot == rotations(frozen, 1)
    full = GeneticAlgorithm(200, {"mutation_rate": 100.0, "population_size": 4})
    assert full.mutate(0)[0] != [0.0] * 200


def test_mate_and_small_part_counts():
    ga = GeneticAlgorithm(4, {})
    c1, c2 = ga.mate(0, 1)
    assert len(c1[0]) == 4 and len(c2[0]) == 4
    for a, b, x, y in zip(c1[0], c2[0], rotations(ga, 0), rotations(ga, 1)):
        assert {a, b} == {x, y}
    empty = GeneticAlgorithm(0, {})
    assert empty.get_individual(0) == ([], [], [], math.inf)
    assert empty.mate(0, 1) == [([], [], []), ([], [], [])]
    assert empty.mutate(0) == ([], [], [])
    one = GeneticAlgorithm(1, {"rotation_count": 4})
    assert one.mate(0, 1) == [tuple(one.get_individual(0)[:3]), tuple(one.get_individual(1)[:3])]


def test_errors():
    ga = GeneticAlgorithm(2, {"population_size": 4})
    for call in (lambda: ga.get_fitness(4), lambda: ga.get_individual(4), lambda: ga.set_fitness(4, 1.0),
                 lambda: ga.mutate(9), lambda: ga.mate(0, 4)):
        with pytest.raises(IndexError):
            call()
    with pytest.raises(TypeError, match="argument 'config'"):
        GeneticAlgorithm(2, [])
    with pytest.raises(TypeError, match="argument 'num_parts'"):
        GeneticAlgorithm(2.0, {})
    with pytest.raises(OverflowError):
        GeneticAlgorithm(-1, {})
    with pytest.raises(OverflowError):
        GeneticAlgorithm(2, {"population_size": -1})
    with pytest.raises(TypeError):
        GeneticAlgorithm(2, {"flip_h": None})
    with pytest.raises(ValueError, match=r"p=1.5 is outside range \[0.0, 1.0\]"):
        GeneticAlgorithm(2, {"mutation_rate": 150.0, "population_size": 20})
    bad = GeneticAlgorithm(2, {"mutation_rate": math.nan, "population_size": 4})
    with pytest.raises(ValueError, match="p=nan"):
        bad.mutate(0)
    with pytest.raises(ValueError, match="limit"):
        GeneticAlgorithm(2**40, {})
    with pytest.raises(ValueError, match="limit"):
        GeneticAlgorithm(2, {"population_size": 2**40})
    assert GeneticAlgorithm(2, {"flip_h": np.bool_(True), "unknown": 1}) is not None
