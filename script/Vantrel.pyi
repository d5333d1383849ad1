# Type stubs for Vantrel, the module through which the scripts of Trellwick's state-machine files see the
# simulation. The module is built into the program, so an editor cannot import it; point the editor's stub
# path at the folder that holds this file (docs/scripting.md says how). Arguments are positional only.
#
# The docstrings are the module's own, word for word (a test compares them).
#
# Which entity a squad state belongs to is the one thing a file's scripts know and the module does not say:
# a state of the leader's machine gives the leader, a member's state a plain squad entity. SquadState is
# therefore generic in its entity, and a script names its machine in the annotation of the state it takes:
# SquadState[SquadLeaderEntity] or SquadState[SquadEntity]. The module's classes cannot be subscripted while
# the script runs, so such annotations need `from __future__ import annotations` (or quotes).
#
# state(), source() and entity() answer None, or raise, only for an object kept past the machine it was
# made for; while the program calls execute or should_transition the state and its entity exist, so their
# results are typed without None. A transition's target is None whenever the file names a state the machine
# does not have, so it keeps None in its type.

from typing import Generic, Optional, TypeVar

_E = TypeVar("_E", bound=SquadEntity, covariant=True)
_S = TypeVar("_S", bound=State, covariant=True)

class State:
    """A state of a state machine: a number that its actions work on and its transitions test.
    State(initial_value, name) makes a state of the script's own, outside any machine."""

    def __init__(self, initial_value: float, name: str, /) -> None: ...
    @property
    def value(self) -> float:
        """The state's working value; writing it changes the running state at once."""
    @value.setter
    def value(self, value: float, /) -> None: ...
    @property
    def initial_value(self) -> float:
        """The value the machine's start puts into value."""
    @initial_value.setter
    def initial_value(self, value: float, /) -> None: ...

class World:
    """A world of the script's own, empty; nothing adds it to the running simulation."""

    def __init__(self) -> None: ...

class Entity:
    """An entity of a world. Entity(world, id, neighbour_radius, max_steering, max_speed, spare, damping_x,
    damping_y, damping_z) makes an entity of the script's own, outside the running simulation."""

    def __init__(
        self,
        world: World,
        id: int,
        neighbour_radius: float,
        max_steering: float,
        max_speed: float,
        spare: float,
        damping_x: float,
        damping_y: float,
        damping_z: float,
        /,
    ) -> None: ...

class SquadEntity(Entity):
    """A squad entity as a member's state machine sees it; the leader is one too. The tests answer 1 or 0."""

    def __init__(
        self,
        world: World,
        id: int,
        neighbour_radius: float,
        max_steering: float,
        max_speed: float,
        spare: float,
        damping_x: float,
        damping_y: float,
        damping_z: float,
        /,
    ) -> None: ...
    def waypoint_reached(self) -> int:
        """1 when the entity is within its current waypoint's radius + 0.75, else 0."""
    def goal_reached(self) -> int:
        """1 when the entity is closer than 1.5 to its goal point, else 0."""
    def has_valid_waypoint(self) -> int:
        """1 when the entity is steering to a waypoint, else 0."""
    def has_valid_path(self) -> int:
        """1 when waypoints remain after the current one, else 0."""
    def on_waiting_for_command(self) -> None:
        """Shows the entity in light green (150, 255, 150): it waits for a command."""
    def on_waypoint_reached(self) -> None:
        """Shows the entity in the colour stored in its current waypoint's blind data."""
    def on_goal_reached(self) -> None:
        """Shows the entity in light red (255, 150, 150): it has reached its goal."""

class SquadLeaderEntity(SquadEntity):
    """The squad's leader, as the states of the leader's machine give it."""

    def __init__(
        self,
        world: World,
        id: int,
        neighbour_radius: float,
        max_steering: float,
        max_speed: float,
        spare: float,
        damping_x: float,
        damping_y: float,
        damping_z: float,
        /,
    ) -> None: ...
    def send_squad_to_random_poi(self) -> None:
        """Picks a point of interest other than the one the squad is at or heading for, and plans a route
        there for every member."""
    def squad_arrived_at_goal(self) -> int:
        """1 when every member is closer than 1.5 to its goal (also for a squad without members), else 0."""

class SquadState(State, Generic[_E]):
    """A state of a squad entity's machine: the states the program hands to scripts are of this class.
    SquadState(entity, name) makes a state of the script's own, with value and initial value 0."""

    def __init__(self, entity: _E, name: str, /) -> None: ...
    def entity(self) -> _E:
        """The entity whose machine holds the state: a SquadLeaderEntity in the leader's machine, a
        SquadEntity in a member's."""

class Action:
    """A built-in action that does nothing; not the base of PythonScriptedAction."""

    def __init__(self, state: State, /) -> None: ...

class PythonScriptedAction(Generic[_S]):
    """Base of a scripted action class: calling PythonScriptedAction.__init__(self, state) from the class's
    own __init__ gives its objects state(). The program calls execute(self) of the class on every run of the
    action."""

    def __init__(self, state: _S, /) -> None: ...
    def state(self) -> _S:
        """The state that owns the action; None once that state no longer exists."""

class Transition:
    """A built-in transition that never fires; not the base of PythonScriptedTransition."""

    def __init__(self, source: State, target: Optional[State], /) -> None: ...

class PythonScriptedTransition(Generic[_S]):
    """Base of a scripted transition class: calling PythonScriptedTransition.__init__(self, source, target)
    from the class's own __init__ gives its objects source() and target(). The program calls
    should_transition(self) of the class, which answers a truth value or an integer."""

    def __init__(self, source: _S, target: Optional[_S], /) -> None: ...
    def source(self) -> _S:
        """The state the transition leaves; None once that state no longer exists."""
    def target(self) -> Optional[_S]:
        """The state the transition enters; None when the file names a state the machine does not have, or
        once that state no longer exists."""
