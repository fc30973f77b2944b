"""Genetic algorithm for nesting optimization.

Provides a GeneticAlgorithm class that manages a population of
placement configurations (rotations, flips) and evolves them
via mutation, crossover, and selection.
"""

from typing import Any
from typing import SupportsFloat, SupportsIndex

__all__ = ["GeneticAlgorithm"]

class GeneticAlgorithm:
    """A population of candidate rotations and flips for the parts of a nesting, with their fitness."""

    def __init__(self, num_parts: SupportsIndex, config: dict[str, Any]) -> None:
        """:param num_parts: Number of parts (at most 100000).
        :param config: Keys "rotation_count" (36), "flip_h" (False), "flip_v" (False),
            "population_size" (10, at most 10000) and "mutation_rate" (30.0 percent).
        :raises ValueError: num_parts or population_size exceeds its limit, or a mutation
            at construction meets a mutation_rate outside [0, 100].
        """
    def __len__(self) -> int: ...
    def get_individual(self, idx: SupportsIndex) -> tuple[list[float], list[bool], list[bool], float]:
        """Returns (rotations, flips_h, flips_v, fitness) for individual at idx.

        :param idx: Index into the population.
        :returns: Tuple of (list[float], list[bool], list[bool], float).
        :raises IndexError: idx is out of range.
        :complexity: O(1)
        """
    def get_fitness(self, idx: SupportsIndex) -> float:
        """Returns the fitness of individual at idx.

        :param idx: Index into the population.
        :returns: The fitness; infinity until it is set.
        :raises IndexError: idx is out of range.
        :complexity: O(1)
        """
    def set_fitness(self, idx: SupportsIndex, fitness: SupportsFloat) -> None:
        """Set the fitness for individual at idx.

        :param idx: Index into the population.
        :param fitness: Score of the individual's layout; lower is better.
        :raises IndexError: idx is out of range.
        :complexity: O(1)
        """
    def generation(self) -> None:
        """Evolve one generation.

        Sorts by fitness, keeps the best and fills the rest with mutated children
        of rank-weighted parents.

        :raises ValueError: mutation_rate lies outside [0, 100].
        :complexity: O(p * n) where p = population size, n = num_parts
        """
    def mate(self, male_idx: SupportsIndex, female_idx: SupportsIndex) -> list[tuple[list[float], list[bool], list[bool]]]:
        """Mate two individuals and return the two children.

        :param male_idx: Index of the first parent.
        :param female_idx: Index of the second parent.
        :returns: Two (rotations, flips_h, flips_v) tuples.
        :raises IndexError: An index is out of range.
        :complexity: O(n) where n = num_parts
        """
    def mutate(self, idx: SupportsIndex) -> tuple[list[float], list[bool], list[bool]]:
        """Mutate and return a copy of individual at idx.

        :param idx: Index into the population.
        :returns: A (rotations, flips_h, flips_v) tuple.
        :raises IndexError: idx is out of range.
        :raises ValueError: mutation_rate lies outside [0, 100].
        :complexity: O(n) where n = num_parts
        """
