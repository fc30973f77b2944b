"""1D root-finding methods: bisection, secant, Illinois."""

from typing import Callable, List, Literal, Tuple
from typing import SupportsFloat, SupportsIndex

_RootStatus = Literal["Converged", "NoBracket", "MaxIter", "Diverged"]

def bisect(f: Callable[[float], float], lo: SupportsFloat, hi: SupportsFloat, tol: SupportsFloat, max_iter: SupportsIndex) -> Tuple[float, _RootStatus, int]:
    """Bisection root-finding.

    :param f: Function of one float.
    :param lo: Lower end of the bracket.
    :param hi: Upper end of the bracket.
    :param tol: Convergence tolerance.
    :param max_iter: Maximum iterations.
    :returns: ``(root, status_string, iteration_count)``.
    :raises ValueError: When max_iter exceeds its limit.
    """

def bracket_grid(f: Callable[[float], float], heading: SupportsFloat, max_deflection: SupportsFloat) -> Tuple[float, _RootStatus, int]:
    """7-sample angular grid search with linear interpolation.

    :param f: Function of one float.
    :param heading: Centre of the search.
    :param max_deflection: Largest offset from the heading that is sampled.
    :returns: ``(root, status_string, sample_count)``.
    """

def solve_secant(f: Callable[[float], float], x0: SupportsFloat, x1: SupportsFloat, tol: SupportsFloat, max_iter: SupportsIndex) -> Tuple[float, _RootStatus, int]:
    """Secant root-finding.

    :param f: Function of one float.
    :param x0: First estimate.
    :param x1: Second estimate.
    :param tol: Convergence tolerance.
    :param max_iter: Maximum iterations.
    :returns: ``(root, status_string, iteration_count)``.
    :raises ValueError: When max_iter exceeds its limit.
    """

def solve_illinois(f: Callable[[float], float], lo: SupportsFloat, hi: SupportsFloat, tol: SupportsFloat, max_iter: SupportsIndex) -> Tuple[float, _RootStatus, int]:
    """Illinois (safeguarded false-position) root-finding.

    :param f: Function of one float.
    :param lo: Lower end of the bracket.
    :param hi: Upper end of the bracket.
    :param tol: Convergence tolerance.
    :param max_iter: Maximum iterations.
    :returns: ``(root, status_string, iteration_count)``.
    :raises ValueError: When max_iter exceeds its limit.
    """

def bisect_tracked(f: Callable[[float], float], lo: SupportsFloat, hi: SupportsFloat, tol: SupportsFloat, max_iter: SupportsIndex) -> Tuple[float, _RootStatus, int, List[float]]:
    """Tracked bisection root-finding.

    :param f: Function of one float.
    :param lo: Lower end of the bracket.
    :param hi: Upper end of the bracket.
    :param tol: Convergence tolerance.
    :param max_iter: Maximum number of iterations.
    :returns: ``(root, status_string, iteration_count, history)``.
    :raises ValueError: When max_iter exceeds its limit.
    """

def solve_secant_tracked(f: Callable[[float], float], x0: SupportsFloat, x1: SupportsFloat, tol: SupportsFloat, max_iter: SupportsIndex) -> Tuple[float, _RootStatus, int, List[float]]:
    """Tracked secant method root-finding.

    :param f: Function of one float.
    :param x0: First estimate.
    :param x1: Second estimate.
    :param tol: Convergence tolerance.
    :param max_iter: Maximum number of iterations.
    :returns: ``(root, status_string, iteration_count, history)``.
    :raises ValueError: When max_iter exceeds its limit.
    """

def solve_illinois_tracked(f: Callable[[float], float], lo: SupportsFloat, hi: SupportsFloat, tol: SupportsFloat, max_iter: SupportsIndex) -> Tuple[float, _RootStatus, int, List[float]]:
    """Tracked Illinois method root-finding.

    :param f: Function of one float.
    :param lo: Lower end of the bracket.
    :param hi: Upper end of the bracket.
    :param tol: Convergence tolerance.
    :param max_iter: Maximum number of iterations.
    :returns: ``(root, status_string, iteration_count, history)``.
    :raises ValueError: When max_iter exceeds its limit.
    """
