.class public Lapp/dev/ScriptHost;
.super Ljava/lang/Object;
.source "ScriptHost.java"

# Loads the script package from the assets (assets/tap_rc) and runs it.

.method public constructor <init>()V
    .registers 1
    invoke-direct {p0}, Ljava/lang/Object;-><init>()V
    return-void
.end method
